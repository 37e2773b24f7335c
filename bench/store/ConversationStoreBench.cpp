/*
 * Times the conversation store against one large store on disk that three benchmarks share: saving
 * after one new message, loading the index, and reading one conversation's messages. The store is
 * written once, on the first call to largeStore(), into a new temporary folder that is deleted at
 * program exit. The save benchmark also reports how many other conversations' message files got a
 * new inode number, comparing each file's number before and after the timed saves.
 */
#include "store/ConversationManager.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <map>

namespace
{
    constexpr int conversationCount = 500;
    constexpr int messagesPerConversation = 200;

    // A store the size of a long-time user's: 500 conversations of 200 messages, written once.
    struct LargeStore
    {
        // getNonexistentChildFile picks a name not yet on disk, so the store is always written
        // into an empty folder and never mixed with an earlier run's.
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tonehaven-bench-store", "");
        std::vector<juce::String> ids;

        LargeStore()
        {
            ConversationManager writer;
            const auto text = juce::String::repeatedString ("The low end is muddy around 200 Hz. ", 8);
            for (int c = 0; c < conversationCount; ++c)
            {
                auto id = writer.createConversation ("Conversation " + juce::String (c));
                for (int m = 0; m < messagesPerConversation; ++m)
                    writer.addMessage (id, m % 2 == 0 ? "user" : "assistant", text + juce::String (m));
                ids.push_back (id);
            }
            writer.saveToStore (dir);
        }

        ~LargeStore() { dir.deleteRecursively(); }

        // Maps each conversation id to the inode number of its message file. A file created anew
        // and renamed over the old one gets a new number, and a failed stat leaves 0.
        std::map<juce::String, ino_t> inodes() const
        {
            std::map<juce::String, ino_t> result;
            for (const auto& id : ids)
            {
                struct stat info {};
                ::stat (ConversationManager::messageFileFor (dir, id).getFullPathName().toRawUTF8(), &info);
                result[id] = info.st_ino;
            }
            return result;
        }
    };

    // A function-local static, so the 500 × 200 messages are written only when a benchmark first
    // needs them. Its destructor at exit deletes the folder.
    LargeStore& largeStore()
    {
        static LargeStore store;
        return store;
    }
}

// The editor saves after every answer: only the changed conversation's file may be rewritten.
static void BM_StoreSaveAfterOneChange (benchmark::State& state)
{
    auto& store = largeStore();
    ConversationManager manager;
    manager.loadFromStore (store.dir, {});
    const auto& changed = store.ids.front();
    // One untimed save after touching the changed conversation, so before records the file numbers
    // as this manager leaves them.
    manager.getConversation (changed);
    manager.saveToStore (store.dir);
    const auto before = store.inodes();

    for (auto _ : state)
    {
        manager.addMessage (changed, "user", "one more question");
        if (! manager.saveToStore (store.dir))
            state.SkipWithError ("save failed");
    }

    // Counts every conversation other than changed whose message file now has a different inode
    // number; the changed one is expected to differ.
    int unchangedRewritten = 0;
    for (const auto& [id, inode] : store.inodes())
        if (id != changed && inode != before.at (id))
            ++unchangedRewritten;
    state.counters["unchangedFilesRewritten"] = unchangedRewritten;
}
BENCHMARK (BM_StoreSaveAfterOneChange)->Unit (benchmark::kMillisecond);

// Opening the editor reads the index only.
static void BM_StoreLoadIndex (benchmark::State& state)
{
    auto& store = largeStore();
    for (auto _ : state)
    {
        ConversationManager manager;
        manager.loadFromStore (store.dir, {});
        benchmark::DoNotOptimize (manager.getAllConversations().size());
    }
}
BENCHMARK (BM_StoreLoadIndex)->Unit (benchmark::kMillisecond);

// Selecting a conversation in the sidebar reads its message file.
static void BM_StoreOpenConversation (benchmark::State& state)
{
    auto& store = largeStore();
    ConversationManager manager;
    // Starting at ids.size() makes the first iteration load the index, untimed. After all 500
    // conversations have been opened the manager reloads, so each is opened at most once per load.
    size_t next = store.ids.size();

    for (auto _ : state)
    {
        if (next == store.ids.size())
        {
            state.PauseTiming();
            manager.loadFromStore (store.dir, {});
            next = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize (manager.getMessageHistory (store.ids[next++]).size());
    }
}
BENCHMARK (BM_StoreOpenConversation)->Unit (benchmark::kMillisecond);
