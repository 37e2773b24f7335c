/*
 * Tests the conversation store when two writers share one folder. The parameterised SharedStore
 * fixture seeds two conversations with a clock running an hour behind, loads them into "mine", and
 * runs the other writer either as a second ConversationManager in this process or as the helper
 * executable. Each scenario saves "mine" last and checks what a freshly loaded manager finds. The
 * process tests run helpers at the same time or kill them mid-save, and they check that the
 * interprocess lock excludes other processes and has private permissions.
 */
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

#include "base/JsonFiles.h"
#include "store/InterProcessFileLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using storetest::ManualClock;

namespace
{
    // The other plug-in instance sharing the folder: each operation ends with a save.
    class OtherInstance
    {
    public:
        virtual ~OtherInstance() = default;
        /** A new conversation with one user message; returns its id. */
        virtual juce::String create (const juce::String& text) = 0;
        virtual void append (const juce::String& id, const juce::String& text) = 0;
        virtual void remove (const juce::String& id) = 0;
    };

    // A second manager in this process, loaded once when the scenario starts.
    class SecondManager : public OtherInstance
    {
    public:
        // Loads once and never reloads, so each later save starts from this snapshot plus its own
        // changes.
        explicit SecondManager (const juce::File& d) : dir (d) { manager.loadFromStore (dir, {}); }

        juce::String create (const juce::String& text) override
        {
            auto id = manager.createConversation ({});
            manager.addMessage (id, "user", text);
            EXPECT_TRUE (manager.saveToStore (dir));
            return id;
        }
        void append (const juce::String& id, const juce::String& text) override
        {
            manager.addMessage (id, "user", text);
            EXPECT_TRUE (manager.saveToStore (dir));
        }
        void remove (const juce::String& id) override
        {
            EXPECT_TRUE (manager.deleteConversation (id));
            EXPECT_TRUE (manager.saveToStore (dir));
        }

    private:
        juce::File dir;
        ConversationManager manager;
    };

    // The helper executable: a plug-in instance in another process.
    class OtherProcess : public OtherInstance
    {
    public:
        // The folder is kept as a full path string because it is passed to the helper as a
        // command-line argument.
        explicit OtherProcess (const juce::File& d) : dir (d.getFullPathName()) {}

        juce::String create (const juce::String& text) override
        {
            juce::String output;
            // The helper's output, trimmed of its line ending, is taken as the new conversation's
            // id.
            EXPECT_EQ (storetest::runStoreHelper ({ "create", dir, text }, &output), 0);
            return output.trim();
        }
        void append (const juce::String& id, const juce::String& text) override
        {
            EXPECT_EQ (storetest::runStoreHelper ({ "append", dir, id, text }), 0);
        }
        void remove (const juce::String& id) override
        {
            EXPECT_EQ (storetest::runStoreHelper ({ "delete", dir, id }), 0);
        }

    private:
        juce::String dir;
    };

    // This instance works with a clock an hour behind the other one, so its copies are older
    // unless a scenario moves it ahead.
    class SharedStore : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            // The seeder shares the manual clock, so the seeded lastModified values are an hour
            // behind the real time that the other instance writes with.
            clock.set (juce::Time::currentTimeMillis() - hour);
            ConversationManager seeder (clock.function());
            x = seeder.createConversation ("X");
            seeder.addMessage (x, "user", "x1");
            y = seeder.createConversation ("Y");
            seeder.addMessage (y, "user", "y1");
            ASSERT_TRUE (seeder.saveToStore (store()));

            clock.advance();
            mine.loadFromStore (store(), {});
            // Both conversations are fetched through mine before the other instance changes
            // anything.
            mine.getConversation (x);
            mine.getConversation (y);

            // The test parameter selects the writer: true runs the helper process, false a second
            // manager in this process.
            if (GetParam())
                other = std::make_unique<OtherProcess> (store());
            else
                other = std::make_unique<SecondManager> (store());
        }

        juce::File store() const { return dir.path().getChildFile ("conversations"); }

        /** The store as a freshly opened instance sees it. */
        std::unique_ptr<ConversationManager> reopen() const
        {
            auto m = std::make_unique<ConversationManager>();
            m->loadFromStore (store(), {});
            return m;
        }

        static juce::StringArray contents (ConversationManager& m, const juce::String& id)
        {
            juce::StringArray out;
            for (const auto& message : m.getMessageHistory (id))
                out.add (message.content);
            return out;
        }

        // One hour in milliseconds: 60 × 60 × 1000.
        static constexpr juce::int64 hour = 3600000;
        testsupport::TempDir dir;
        ManualClock clock;
        ConversationManager mine { clock.function() };
        std::unique_ptr<OtherInstance> other;
        juce::String x, y;
    };
}

// The other writer deletes x while mine changes only y. After mine saves, x is not listed and has
// no message file, and mine now holds x's tombstone.
TEST_P (SharedStore, ConversationDeletedElsewhereIsNotBroughtBack)
{
    other->remove (x);
    mine.addMessage (y, "user", "y2");
    ASSERT_TRUE (mine.saveToStore (store()));

    auto fresh = reopen();
    EXPECT_EQ (fresh->findConversationById (x), nullptr);
    EXPECT_FALSE (ConversationManager::messageFileFor (store(), x).exists());
    EXPECT_EQ (contents (*fresh, y), (juce::StringArray { "y1", "y2" }));
    EXPECT_EQ (mine.getDeletedTombstones().count (x), 1u);
}

TEST_P (SharedStore, ConversationChangedAfterItsDeletionSurvives)
{
    other->remove (x);
    // Jumping the clock an hour past real time makes mine's edit of x later than the deletion, so
    // x is written back with both messages.
    clock.set (juce::Time::currentTimeMillis() + hour);
    mine.addMessage (x, "user", "x2 after the deletion");
    ASSERT_TRUE (mine.saveToStore (store()));

    auto fresh = reopen();
    ASSERT_NE (fresh->findConversationById (x), nullptr);
    EXPECT_EQ (contents (*fresh, x), (juce::StringArray { "x1", "x2 after the deletion" }));
}

// Mine's edit is stamped an hour behind while the other writer's is stamped with real time, so the
// disk copy wins. The first index entry records its 2 messages.
TEST_P (SharedStore, NewerEditOnDiskWinsOverAnOlderCopy)
{
    mine.addMessage (x, "user", "older edit here");
    other->append (x, "newer edit there");
    ASSERT_TRUE (mine.saveToStore (store()));

    auto fresh = reopen();
    EXPECT_EQ (contents (*fresh, x), (juce::StringArray { "x1", "newer edit there" }));
    EXPECT_EQ ((int) JsonFiles::readObject (store().getChildFile ("index.json"))["conversations"][0]["messageCount"], 2);
}

TEST_P (SharedStore, RetitleSurvivesANewerDiskEntry)
{
    // The title change survives even though the messages come from the newer disk copy.
    mine.updateConversationTitle (x, "Renamed here", false);
    other->append (x, "newer edit there");
    ASSERT_TRUE (mine.saveToStore (store()));

    auto fresh = reopen();
    EXPECT_EQ (fresh->findConversationById (x)->title, "Renamed here");
    EXPECT_EQ (contents (*fresh, x), (juce::StringArray { "x1", "newer edit there" }));
}

TEST_P (SharedStore, EntriesOfTheOtherInstanceAreKept)
{
    // z exists only on disk when mine saves, and the save must keep it alongside x and y, giving
    // 3.
    auto z = other->create ("from the other instance");
    ASSERT_EQ (z.length(), 32);
    mine.addMessage (y, "user", "y2");
    ASSERT_TRUE (mine.saveToStore (store()));

    auto fresh = reopen();
    EXPECT_EQ (fresh->getAllConversations().size(), 3u);
    EXPECT_EQ (contents (*fresh, z), (juce::StringArray { "from the other instance" }));
}

// Names the two instantiations by their parameter so test output shows which writer was used.
INSTANTIATE_TEST_SUITE_P (Instances, SharedStore, ::testing::Values (false, true),
                          [] (const auto& instance) { return instance.param ? "OtherProcess" : "SecondManager"; });

// Two helpers each loop 40 rounds against the same folder at the same time. Every "<tag> message
// <i>" must appear exactly once among all conversations, 80 in total. Both lists are sorted, so
// storage order does not matter.
TEST (SharedStoreProcesses, InterleavedSavesLoseNothing)
{
    testsupport::TempDir dir;
    const auto store = dir.path().getChildFile ("conversations");
    constexpr int rounds = 40;

    auto a = storetest::startStoreHelper ({ "loop", store.getFullPathName(), "alpha", juce::String (rounds) });
    auto b = storetest::startStoreHelper ({ "loop", store.getFullPathName(), "beta", juce::String (rounds) });
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    ASSERT_TRUE (a->waitForProcessToFinish (60000));
    ASSERT_TRUE (b->waitForProcessToFinish (60000));
    EXPECT_EQ (a->getExitCode(), 0u);
    EXPECT_EQ (b->getExitCode(), 0u);

    ConversationManager reader;
    reader.loadFromStore (store, {});
    juce::StringArray found;
    for (auto* c : reader.getAllConversations())
        for (const auto& m : reader.getMessageHistory (c->id))
            found.add (m.content);
    found.sort (false);

    juce::StringArray expected;
    for (auto* tag : { "alpha", "beta" })
        for (int i = 0; i < rounds; ++i)
            expected.add (juce::String (tag) + " message " + juce::String (i));
    expected.sort (false);
    EXPECT_EQ (found, expected);
}

TEST (SharedStoreProcesses, LockExcludesOtherProcessesAndIsPrivate)
{
    const auto lockFile = InterProcessFileLock::fileForName (ConversationManager::storeLockName);
    juce::String output;
    {
        InterProcessFileLock held (lockFile);
        ASSERT_TRUE (held.isLocked());
        // A second lock object on the same file, constructed with false, also reports not locked
        // while the first is held.
        EXPECT_FALSE (InterProcessFileLock (lockFile, false).isLocked());

        ASSERT_EQ (storetest::runStoreHelper ({ "try-lock" }, &output), 0);
        EXPECT_EQ (output.trim(), "busy");
    }
    // After the held lock goes out of scope, the helper can take it and prints "locked" instead of
    // "busy".
    ASSERT_EQ (storetest::runStoreHelper ({ "try-lock" }, &output), 0);
    EXPECT_EQ (output.trim(), "locked");

    struct stat info {};
    ASSERT_EQ (::stat (lockFile.getFullPathName().toRawUTF8(), &info), 0);
    // The lock file must be readable and writable by its owner only, and it must sit under the
    // user's home.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_TRUE (lockFile.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
}

TEST (SharedStoreProcesses, AWriterKilledMidSaveHidesNoConversationAndLeavesNoTemporaryFile)
{
    testsupport::TempDir dir;
    const auto store = dir.path().getChildFile ("conversations");

    auto steady = storetest::startStoreHelper ({ "loop", store.getFullPathName(), "steady", "150" });
    ASSERT_NE (steady, nullptr);
    // A fixed seed makes the kill delays, 40 to 239 ms, repeat from run to run.
    juce::Random random (20261213);
    for (int round = 0; round < 20; ++round)
    {
        // A very large round count keeps each victim saving until it is killed partway through a
        // write.
        auto victim = storetest::startStoreHelper ({ "loop", store.getFullPathName(), "victim" + juce::String (round), "100000" });
        ASSERT_NE (victim, nullptr);
        juce::Thread::sleep (40 + random.nextInt (200));
        victim->kill();
        victim->waitForProcessToFinish (5000);
    }
    ASSERT_TRUE (steady->waitForProcessToFinish (60000));
    EXPECT_EQ (steady->getExitCode(), 0u);

    ConversationManager reader;
    reader.loadFromStore (store, {});
    int files = 0;
    // Every conversation file on disk, apart from index.json, must be listed in the index; the
    // steady helper alone accounts for at least 150.
    for (const auto& file : store.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        if (file.getFileName() == "index.json")
            continue;
        ++files;
        const auto id = file.getFileNameWithoutExtension();
        EXPECT_NE (reader.findConversationById (id), nullptr) << "on disk but not listed: " << id;
    }
    EXPECT_GE (files, 150);
    // gtest builds the streamed message only when the expectation fails, so [0] is read only when
    // a leftover temporary file exists.
    EXPECT_TRUE (store.findChildFiles (juce::File::findFiles, false, ".*.tmp-*").isEmpty())
        << store.findChildFiles (juce::File::findFiles, false, ".*.tmp-*")[0].getFileName();

    // Saved once more, the index lists them all again.
    ASSERT_TRUE (reader.saveToStore (store));
    ConversationManager again;
    again.loadFromStore (store, {});
    EXPECT_EQ ((int) again.getAllConversations().size(), files);
}
