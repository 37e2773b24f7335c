// Delayed calls on the message thread: they run once, in due order, and calls still waiting when
// the owner goes away at shutdown are dropped with what they hold.
#include "base/DelayedCalls.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST (DelayedCalls, RunOnceInTheOrderTheyFallDueAndMayScheduleMore)
{
    struct Case { int delayMs; std::string name; };
    const std::vector<Case> cases { { 40, "d" }, { 0, "a" }, { 15, "b" }, { 15, "c" } };

    std::vector<std::string> ran;
    for (const auto& c : cases)
        DelayedCalls::after (c.delayMs, [&ran, name = c.name]
        {
            ran.push_back (name);
            if (name == "a")
                DelayedCalls::after (0, [&ran] { ran.push_back ("a, then"); });
        });

    ASSERT_TRUE (testsupport::runUntil ([&] { return ran.size() == 5; }));
    // The call scheduled from "a" has no delay, so only the order among the first four is fixed.
    std::vector<std::string> firstFour;
    for (const auto& name : ran)
        if (name != "a, then")
            firstFour.push_back (name);
    EXPECT_EQ (firstFour, (std::vector<std::string> { "a", "b", "c", "d" }));
    EXPECT_EQ (ran.front(), "a");
    EXPECT_EQ (DelayedCalls::pendingCount(), 0);

    testsupport::pump (60);
    EXPECT_EQ (ran.size(), 5u) << "a call ran twice";
}

TEST (DelayedCalls, CallsStillWaitingAtShutdownAreDroppedWithWhatTheyHold)
{
    auto held = std::make_shared<int> (7);
    bool ran = false;
    DelayedCalls::after (60'000, [held, &ran] { ran = true; });
    ASSERT_EQ (DelayedCalls::pendingCount(), 1);
    ASSERT_EQ (held.use_count(), 2);

    // What JUCE does to every DeletedAtShutdown object when the last user of the library goes.
    DelayedCalls::deleteInstance();
    EXPECT_EQ (held.use_count(), 1);
    EXPECT_EQ (DelayedCalls::pendingCount(), 0);
    EXPECT_FALSE (ran);

    // A later user of the library (another plug-in instance) gets a working one again.
    bool later = false;
    DelayedCalls::after (0, [&later] { later = true; });
    EXPECT_TRUE (testsupport::runUntil ([&] { return later; }));
}
