/*
 * Tests RenderScheduler by calling timerCallback directly to run a frame and by advancing its fake
 * clock by hand. Updates are queued with a priority; lower values run first and equal ones run in
 * request order. A frame runs what was queued before it, and the timer stays armed only while
 * something is queued. Debounced updates pass at most once per interval for each id and run at
 * priority 3. The frame interval follows the target rate, then steps within 8..33 ms from measured
 * frame times, and destruction discards whatever is still queued.
 */
#include "tests/ui/FakeSteadyClock.h"
#include "ui/render/RenderScheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// Frames are run by calling the timer callback directly; the clock is a fake one, so nothing
// here waits for a real timer.

TEST (RenderScheduler, FrameRunsUpdatesByPriorityThenRequestOrder)
{
    struct Case { std::vector<int> priorities; std::string expectedOrder; };
    // Third case: a=3, b=1, c=3, d=0, e=1 sort to d (0), then b and e (1), then a and c (3),
    // giving "dbeac". Within each priority the request order is kept.
    const Case cases[] = {
        { { 5, 1 }, "ba" },
        { { 2, 2 }, "ab" },
        { { 3, 1, 3, 0, 1 }, "dbeac" },
        { { -1, 0, -1 }, "acb" },
    };

    uitest::FakeSteadyClock time;   // never advances: equal timestamps must still keep request order
    for (auto& c : cases)
    {
        // A fresh scheduler for each case, so its queue and frame count start empty.
        RenderScheduler scheduler (time.clock());
        std::string order;
        for (size_t i = 0; i < c.priorities.size(); ++i)
        {
            const char name = (char) ('a' + i);
            scheduler.requestFrame ([&order, name] { order += name; }, c.priorities[i]);
        }
        ASSERT_TRUE (scheduler.isFrameScheduled());
        // One frame runs every queued update; afterwards nothing is pending and the timer is
        // disarmed.
        scheduler.timerCallback();
        EXPECT_EQ (order, c.expectedOrder);
        EXPECT_FALSE (scheduler.isFrameScheduled());
        EXPECT_FALSE (scheduler.isTimerRunning());
    }
}

TEST (RenderScheduler, TimerIsArmedOnlyWhileUpdatesAreQueued)
{
    uitest::FakeSteadyClock time;
    RenderScheduler scheduler (time.clock());
    EXPECT_FALSE (scheduler.isTimerRunning());

    scheduler.requestFrame ({}, 0);     // an empty callback is not queued
    EXPECT_FALSE (scheduler.isFrameScheduled());
    EXPECT_FALSE (scheduler.isTimerRunning());

    int runs = 0;
    scheduler.requestFrame ([&] { ++runs; }, 0);
    // The first queued update arms the timer at the default 16 ms interval.
    EXPECT_TRUE (scheduler.isTimerRunning());
    EXPECT_EQ (scheduler.getTimerInterval(), 16);

    // A callback that queues more arms the next frame; the new update does not run in this one.
    scheduler.requestFrame ([&] { scheduler.requestFrame ([&] { runs += 10; }, 0); }, 1);
    scheduler.timerCallback();
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (scheduler.isFrameScheduled());
    EXPECT_TRUE (scheduler.isTimerRunning());

    scheduler.timerCallback();
    // The second frame runs the +10 update and, with nothing left, disarms the timer; both frames
    // are counted.
    EXPECT_EQ (runs, 11);
    EXPECT_FALSE (scheduler.isTimerRunning());
    EXPECT_EQ (scheduler.getFrameCount(), 2);
}

TEST (RenderScheduler, ThrowingCallbackDoesNotStopTheRestOfTheFrame)
{
    uitest::FakeSteadyClock time;
    RenderScheduler scheduler (time.clock());
    std::string order;
    scheduler.requestFrame ([&] { order += "a"; }, 0);
    scheduler.requestFrame ([&] { order += "b"; throw std::runtime_error ("layout failed"); }, 1);
    scheduler.requestFrame ([&] { order += "c"; }, 2);
    // The exception from b is caught inside the frame: c still runs and the frame is still
    // counted.
    EXPECT_NO_THROW (scheduler.timerCallback());
    EXPECT_EQ (order, "abc");
    EXPECT_EQ (scheduler.getFrameCount(), 1);
}

TEST (RenderScheduler, DebounceAcceptsTheLeadingCallPerIdAndDropsTheRest)
{
    struct Step { double advanceMs; const char* id; bool accepted; };
    const Step steps[] = {
        { 0, "x", true },       // first call of an id always passes
        { 50, "x", false },
        { 0, "y", true },       // another id is not throttled by x
        { 49, "x", false },     // 99 ms after the accepted x
        { 1, "x", true },       // 100 ms: accepted again
        { 99, "x", false },
        { 0.9, "x", false },    // 99.9 ms counts as 99 whole milliseconds
        { 0.1, "x", true },
        { 30, "y", true },      // 180 ms after the last accepted y
    };

    uitest::FakeSteadyClock time;
    RenderScheduler scheduler (time.clock());
    int index = 0;
    for (auto& step : steps)
    {
        // Each step's time is the running sum of the advances. The window runs from the last
        // accepted call of that id: x at 199 ms is rejected, and x at 200 ms passes because the
        // accepted x was at 100 ms.
        time.advance (step.advanceMs);
        int runs = 0;
        scheduler.scheduleDebounced (step.id, [&runs] { ++runs; }, 100);
        // A frame after every call, so runs sees only this step's callback; a rejected call queues
        // nothing.
        scheduler.timerCallback();
        EXPECT_EQ (runs, step.accepted ? 1 : 0) << "step " << index;
        ++index;
    }
}

TEST (RenderScheduler, DebouncedUpdateRunsAtPriorityThree)
{
    uitest::FakeSteadyClock time;
    RenderScheduler scheduler (time.clock());
    std::string order;
    scheduler.requestFrame ([&] { order += "4"; }, 4);
    scheduler.scheduleDebounced ("d", [&] { order += "3"; }, 10);
    scheduler.requestFrame ([&] { order += "2"; }, 2);
    scheduler.timerCallback();
    // The debounced update runs between the priority 2 and priority 4 updates, whatever the order
    // they were requested in.
    EXPECT_EQ (order, "234");
}

TEST (RenderScheduler, TargetFramesPerSecondGiveTheIntervalAtTheNextStart)
{
    struct Case { int fps; int intervalMs; };
    // The interval is 1000 / fps with the fraction dropped: 120 gives 8, 90 gives 11 and 15 gives
    // 66. Zero and negative rates fall back to 1000 ms, the same as 1 fps.
    const Case cases[] = { { 120, 8 }, { 90, 11 }, { 60, 16 }, { 30, 33 }, { 15, 66 }, { 2, 500 }, { 1, 1000 }, { 0, 1000 }, { -5, 1000 } };

    uitest::FakeSteadyClock time;
    for (auto& c : cases)
    {
        RenderScheduler scheduler (time.clock());
        scheduler.setTargetFPS (c.fps);
        EXPECT_EQ (scheduler.getFrameIntervalMs(), c.intervalMs) << c.fps << " fps";
        scheduler.requestFrame ([] {}, 0);
        // The interval set by setTargetFPS is applied when the timer starts, here on the first
        // request.
        EXPECT_EQ (scheduler.getTimerInterval(), c.intervalMs) << c.fps << " fps";
    }
}

TEST (RenderScheduler, AdaptationStepsTheIntervalWithinEightToThirtyThree)
{
    struct Case { int fps; int samples; double averageMs; int expectedInterval; };
    const Case cases[] = {
        { 60, 10, 30.0, 18 },     // 16 ms and slower than 24: +2
        { 60, 10, 3.0, 15 },      // faster than 8: -1
        { 60, 10, 20.0, 16 },     // between half and one and a half: unchanged
        { 120, 10, 3.0, 8 },      // never below 8
        { 33, 10, 50.0, 32 },     // from 30 a rise still gives 32
        { 31, 10, 60.0, 33 },     // from 32 the ceiling
        { 15, 10, 200.0, 33 },    // from 66 straight to the ceiling
        { 60, 9, 30.0, 16 },      // too few samples
    };

    uitest::FakeSteadyClock time;
    for (auto& c : cases)
    {
        RenderScheduler scheduler (time.clock());
        scheduler.setTargetFPS (c.fps);
        // At least ten samples are needed. The average is compared with half and one and a half
        // times the current interval, and the result is clamped to 8..33. At 33 fps the interval
        // is 30: 50 > 45, so it rises to 32. At 31 fps it is 32, and 60 > 48 gives 34, clamped to
        // 33.
        for (int i = 0; i < c.samples; ++i)
            scheduler.recordFrameTime (c.averageMs);
        scheduler.adaptFrameRate();
        EXPECT_EQ (scheduler.getFrameIntervalMs(), c.expectedInterval) << c.fps << " fps, " << c.averageMs << " ms";
    }
}

TEST (RenderScheduler, SlowFramesWidenTheIntervalAfterTenFrames)
{
    uitest::FakeSteadyClock time;
    RenderScheduler scheduler (time.clock());
    for (int frame = 1; frame <= 10; ++frame)
    {
        // Each frame's update advances the fake clock by 30 ms, so each frame is measured at 30
        // ms. That exceeds 1.5 × 16 = 24, but only the tenth frame has enough samples to widen the
        // interval to 18.
        scheduler.requestFrame ([&time] { time.advance (30.0); }, 0);
        scheduler.timerCallback();
        EXPECT_EQ (scheduler.getFrameIntervalMs(), frame < 10 ? 16 : 18) << "frame " << frame;
    }
    EXPECT_DOUBLE_EQ (scheduler.getAverageFrameTime(), 30.0);
    EXPECT_EQ (scheduler.getFrameCount(), 10);

    // With adaptation off, frames are timed but the interval stays.
    scheduler.enableAdaptiveMode (false);
    // This 60 ms frame is still recorded, but the interval does not move.
    scheduler.requestFrame ([&time] { time.advance (60.0); }, 0);
    scheduler.timerCallback();
    EXPECT_EQ (scheduler.getFrameIntervalMs(), 18);

    // The advance makes the expected start of statistics differ from any earlier timestamp, so
    // resetStats is shown to take the current time.
    time.advance (5.0);
    scheduler.resetStats();
    EXPECT_EQ (scheduler.getFrameCount(), 0);
    EXPECT_DOUBLE_EQ (scheduler.getAverageFrameTime(), 0.0);
    EXPECT_EQ (scheduler.getStatsStart(), time.now);
}

TEST (RenderScheduler, FrameTimeHistoryKeepsTheLastSixty)
{
    uitest::FakeSteadyClock time;
    RenderScheduler scheduler (time.clock());
    for (int i = 0; i < 10; ++i)
        scheduler.recordFrameTime (100.0);
    for (int i = 0; i < 60; ++i)
        scheduler.recordFrameTime (2.0);
    EXPECT_DOUBLE_EQ (scheduler.getAverageFrameTime(), 2.0);
}

TEST (RenderScheduler, CancelRemovesOnlyThatIdAndIdleStopsTheTimer)
{
    uitest::FakeSteadyClock time;
    RenderScheduler scheduler (time.clock());
    std::string order;
    scheduler.requestFrameWithId ("layout", [&] { order += "l"; }, 0);
    // A second request with the same id is queued as well, so both layout updates run, in request
    // order.
    scheduler.requestFrameWithId ("layout", [&] { order += "L"; }, 0);   // the same id does not replace
    scheduler.requestFrameWithId ("paint", [&] { order += "p"; }, 1);
    EXPECT_EQ (scheduler.getPendingUpdateCount(), 3u);

    scheduler.cancelFrame ("paint");
    // An empty id cancels nothing, and the layout updates still keep the timer armed.
    scheduler.cancelFrame ({});
    EXPECT_TRUE (scheduler.isTimerRunning());
    scheduler.timerCallback();
    EXPECT_EQ (order, "lL");

    scheduler.requestFrameWithId ("paint", [&] { order += "p"; }, 1);
    // Cancelling the only queued update also disarms the timer.
    scheduler.cancelFrame ("paint");
    EXPECT_FALSE (scheduler.isFrameScheduled());
    EXPECT_FALSE (scheduler.isTimerRunning());
}

TEST (RenderScheduler, DestructionDiscardsPendingUpdates)
{
    uitest::FakeSteadyClock time;
    bool ran = false;
    {
        RenderScheduler scheduler (time.clock());
        scheduler.requestFrame ([&ran] { ran = true; }, 0);
    }
    // The lambda captures ran by reference, so the false result shows the update was dropped when
    // the scheduler was destroyed, not run.
    EXPECT_FALSE (ran);
}
