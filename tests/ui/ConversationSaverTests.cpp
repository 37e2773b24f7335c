// When the window's conversations reach the disk: throttled saves on the editor's timer, measured
// on a millisecond counter that wraps, and failed saves left for a later attempt.
#include "store/ConversationSaver.h"

#include "store/ConversationManager.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
    // Builds a saver over a store that holds one conversation, with a 5000 ms interval, a clock
    // read from now and a wake-up callback that counts its calls. The members are declared before
    // saver, so they exist when its initialiser captures them.
    struct SaverFixture
    {
        explicit SaverFixture (juce::File folder)
            : saver (store, std::move (folder), 5000, [this] { return now; }, [this] { ++wakeUps; })
        {
            store.createConversation ("Mix notes");
        }

        ConversationManager store;
        juce::uint32 now = 0;
        int wakeUps = 0;
        ConversationSaver saver;
    };
}

// save() records the time, and saveIfDue saves only when now minus that time, taken as unsigned
// 32-bit, reaches 5000. Across the wrap, 0x400 - 0xfffff000 = 0x1400 = 5120, which is due; 0x1000
// - 0xffffff00 = 0x1100 = 4352, which is not.
TEST (ConversationSaver, ThrottledSavesWaitForTheIntervalAcrossTheCounterWrap)
{
    struct Case { const char* name; juce::uint32 savedAt, tickAt; bool saves; };
    const Case cases[] = {
        { "too soon", 1000, 5999, false },
        { "exactly the interval", 1000, 6000, true },
        { "long after", 1000, 90000, true },
        { "after the counter wrapped", 0xfffff000u, 0x00000400u, true },
        { "too soon across the wrap", 0xffffff00u, 0x00001000u, false },
    };
    for (const auto& c : cases)
    {
        testsupport::TempDir dir;
        SaverFixture f (dir.file ("conversations"));
        f.now = c.savedAt;
        ASSERT_TRUE (f.saver.save()) << c.name;
        f.saver.markDirty();
        f.now = c.tickAt;
        f.saver.saveIfDue();
        EXPECT_EQ (f.saver.isDirty(), ! c.saves) << c.name;
    }
}

// A clean store writes nothing, even when a save is due or asked for. Each markDirty call wakes
// the timer once, so two calls give two wake-ups.
TEST (ConversationSaver, EveryChangeWakesTheTimerAndCleanStoresAreNotWritten)
{
    testsupport::TempDir dir;
    SaverFixture f (dir.file ("conversations"));
    f.now = 100000;
    f.saver.saveIfDue();
    f.saver.saveIfDirty();
    EXPECT_FALSE (dir.file ("conversations").exists());

    f.saver.markDirty();
    f.saver.markDirty();
    EXPECT_EQ (f.wakeUps, 2);
    f.saver.saveIfDirty();
    EXPECT_FALSE (f.saver.isDirty());
    EXPECT_TRUE (dir.file ("conversations").isDirectory());
}

// A plain file where a parent folder should be makes the write fail, so the saver stays dirty.
// saveOrRetryLater then fails too and wakes the timer exactly once, to try again later.
TEST (ConversationSaver, AFailedSaveStaysDirtyAndAsksForAnotherTry)
{
    testsupport::TempDir dir;
    ASSERT_TRUE (dir.file ("blocker").replaceWithText ("a file where the folder's parent should be"));
    SaverFixture f (dir.file ("blocker").getChildFile ("conversations"));

    f.saver.markDirty();
    EXPECT_FALSE (f.saver.save());
    EXPECT_TRUE (f.saver.isDirty());

    f.wakeUps = 0;
    f.saver.saveOrRetryLater();
    EXPECT_TRUE (f.saver.isDirty());
    EXPECT_EQ (f.wakeUps, 1);
}
