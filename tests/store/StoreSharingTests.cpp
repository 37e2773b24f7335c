// One store per folder and process, shared by the instances in it; and the kinds of stored
// messages, whose prefixes the conversation files have always used.
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

#include "store/MessageKind.h"
#include "store/SharedConversationStore.h"

#include <gtest/gtest.h>

namespace
{
    struct KindCase
    {
        const char* content;
        bool mayBeRecord;
        MessageKind::Value kind;
        const char* payload;
    };
}

TEST (MessageKinds, StoredTextsReadAsTheKindsTheyWereWrittenAs)
{
    const KindCase cases[] = {
        { "audio:///home/ana/mix.wav", true, MessageKind::audioRecord, "/home/ana/mix.wav" },
        { "image:///tmp/a.png", true, MessageKind::imageRecord, "/tmp/a.png" },
        { "images:///tmp/a.png;/tmp/b.jpg", true, MessageKind::imagesRecord, "/tmp/a.png;/tmp/b.jpg" },
        { "imagememory://{\"type\":\"image_memory\"}", true, MessageKind::imageMemory, "{\"type\":\"image_memory\"}" },
        { "audiomemory://{\"type\":\"audio_memory\"}", true, MessageKind::audioMemory, "{\"type\":\"audio_memory\"}" },
        { "Attachments: notes.txt, stems.zip", true, MessageKind::otherFilesNote, "notes.txt, stems.zip" },
        // Typed text that merely starts like a record is text.
        { "audio:///etc/passwd", false, MessageKind::text, "audio:///etc/passwd" },
        { "imagememory://{}", false, MessageKind::text, "imagememory://{}" },
        // Near misses.
        { "Audio://mix.wav", true, MessageKind::text, "Audio://mix.wav" },
        { " audio://mix.wav", true, MessageKind::text, " audio://mix.wav" },
        { "How loud is my mix?", true, MessageKind::text, "How loud is my mix?" },
        { "", true, MessageKind::text, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content);
        const auto kind = MessageKind::of (juce::String::fromUTF8 (c.content), c.mayBeRecord);
        EXPECT_EQ (kind, c.kind);
        EXPECT_EQ (MessageKind::payload (juce::String::fromUTF8 (c.content), kind), juce::String::fromUTF8 (c.payload));
        // Writing the record back gives the same text the files hold.
        if (kind != MessageKind::text)
        {
            EXPECT_EQ (MessageKind::record (kind, juce::String::fromUTF8 (c.payload)), juce::String::fromUTF8 (c.content));
        }
    }

    EXPECT_EQ (MessageKind::imagePaths ("images:// /tmp/a.png ;;/tmp/b.jpg", MessageKind::imagesRecord),
               juce::StringArray ({ "/tmp/a.png", "/tmp/b.jpg" }));
    EXPECT_TRUE (MessageKind::imagePaths ("audio:///tmp/a.wav", MessageKind::audioRecord).isEmpty());
}

//==============================================================================
TEST (SharedConversationStore, InstancesOfAFolderShareOneStoreAndTheLastToLetGoSavesIt)
{
    testsupport::TempDir dir;
    const auto folder = dir.path().getChildFile ("conversations");
    const auto other = dir.path().getChildFile ("elsewhere");

    juce::String id;
    {
        auto first = SharedConversationStore::acquire (folder, {});
        auto second = SharedConversationStore::acquire (folder, {});
        auto unrelated = SharedConversationStore::acquire (other, {});
        ASSERT_EQ (first.get(), second.get());
        EXPECT_NE (first.get(), unrelated.get());

        id = first->getManager().createConversation ("Low end");
        first->getManager().addMessage (id, "user", "Is the kick too loud?");
        first->getSaver().markDirty();

        // One instance going leaves the store (and its unsaved change) to the other.
        first.reset();
        ASSERT_NE (second->getManager().findConversationById (id), nullptr);
        EXPECT_EQ (second->getManager().getMessageHistory (id).size(), 1);
    }

    // The last one saved on its way out; a new user loads what is on disk.
    ConversationManager reread;
    reread.loadFromStore (folder, {});
    ASSERT_EQ (reread.getMessageHistory (id).size(), 1);
    EXPECT_EQ (reread.getMessageHistory (id)[0].content, "Is the kick too loud?");

    auto again = SharedConversationStore::acquire (folder, {});
    EXPECT_EQ (again->getManager().getMessageHistory (id).size(), 1);
}

TEST (SharedConversationStore, TitlesGoToTheNewestTitleMakerStillRegistered)
{
    ConversationManager manager (storetest::ManualClock().function());
    juce::StringArray asked;
    const int first = manager.addTitleMaker ([&] (const juce::String&, const juce::String&) { asked.add ("first"); });
    const int second = manager.addTitleMaker ([&] (const juce::String&, const juce::String&) { asked.add ("second"); });

    auto answer = [&]
    {
        const auto id = manager.createConversation ({});
        manager.addMessage (id, "user", "How do I glue a drum bus?");
        manager.addMessage (id, "assistant", "Use a slow attack.");
    };

    answer();
    manager.removeTitleMaker (second);
    answer();
    manager.removeTitleMaker (first);
    answer();
    EXPECT_EQ (asked, juce::StringArray ({ "second", "first" }));
}

TEST (SharedConversationStore, TheLastUsersSaveRunsInTheBackgroundAndANewUserLoadsWhatItWrote)
{
    testsupport::TempDir dir;
    const auto folder = dir.path().getChildFile ("conversations");
    juce::StringArray ids;

    // Each round: a store with a new unsaved message, released by its last user, then taken
    // again at once, as when a project's last track goes and a new one comes.
    for (int round = 0; round < 20; ++round)
    {
        auto store = SharedConversationStore::acquire (folder, {});
        for (const auto& earlier : ids)
            ASSERT_EQ (store->getManager().getMessageHistory (earlier).size(), 1) << "round " << round;
        const auto id = store->getManager().createConversation ("Round " + juce::String (round));
        store->getManager().addMessage (id, "user", "Is the kick too loud?");
        store->getSaver().markDirty();
        ids.add (id);

        SharedConversationStore::release (store);
        EXPECT_EQ (store, nullptr);
    }
}
