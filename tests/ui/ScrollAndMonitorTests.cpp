/*
 * Covers two parts of the render layer. DecoupledScrollSystem holds component repaints back while
 * in scroll mode and issues them when the mode ends. PerformanceMonitor records frame paint times,
 * picks a quality level from their average, and pushes that level's frame interval into a
 * RenderScheduler. Repaints are seen through a cached component image that logs each invalidation,
 * so no window or message loop is needed. The monitor's periodic check runs by calling
 * timerCallback directly against a fake clock.
 */
#include "tests/ui/FakeSteadyClock.h"
#include "ui/render/DecoupledScrollSystem.h"
#include "ui/render/OptimizedPaintManager.h"
#include "ui/render/PerformanceMonitor.h"
#include "ui/render/RenderScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
    /** Records each repaint of the component it is attached to: a repaint of a visible
        component invalidates its cached image. Attaching it repaints once. */
    struct RepaintLog : public juce::CachedComponentImage
    {
        RepaintLog (std::string& logToUse, char nameToUse) : log (logToUse), name (nameToUse) {}
        void paint (juce::Graphics&) override {}
        // A whole-component repaint and a partial one log the same letter, so the log records the
        // order of repaints, not their area.
        bool invalidateAll() override { log += name; return false; }
        bool invalidate (const juce::Rectangle<int>&) override { log += name; return false; }
        void releaseResources() override {}

        // Held by reference, so the string must outlive the component that owns this image.
        std::string& log;
        char name;
    };

    struct LoggedComponent : public juce::Component
    {
        LoggedComponent (std::string& log, char name)
        {
            setSize (10, 10);
            // Made visible because only a repaint of a visible component reaches the cached image;
            // the component takes ownership of the image.
            setVisible (true);
            setCachedComponentImage (new RepaintLog (log, name));
        }
    };
}

TEST (DecoupledScrollSystem, RepaintsHeldDuringScrollModeAreIssuedOnceInOrderAtTheEnd)
{
    OptimizedPaintManager paint;
    DecoupledScrollSystem scroll (&paint);
    std::string log;
    LoggedComponent a (log, 'a'), b (log, 'b');
    // Attaching each cache logged one letter; clearing the log leaves only the repaints under
    // test.
    log.clear();

    scroll.deferRepaint (&a);           // outside scroll mode: nothing held
    scroll.endScrollMode();             // without a begin: nothing issued
    EXPECT_EQ (log, "");
    EXPECT_EQ (scroll.getScrollEventCount(), 0);

    scroll.beginScrollMode();
    scroll.beginScrollMode();           // not nested: counted once
    EXPECT_EQ (scroll.getScrollEventCount(), 1);
    scroll.deferRepaint (&b);
    scroll.deferRepaint (&a);
    scroll.deferRepaint (&b);
    scroll.deferRepaint (nullptr);
    // The repeated b is held once and the null pointer is ignored, leaving two.
    EXPECT_EQ (scroll.getDeferredRepaintCount(), 2u);
    EXPECT_EQ (log, "");

    scroll.endScrollMode();
    // Issued once each, in the order they were first deferred.
    EXPECT_EQ (log, "ba");
    EXPECT_FALSE (scroll.isInScrollMode());
    scroll.endScrollMode();
    EXPECT_EQ (log, "ba");
}

TEST (DecoupledScrollSystem, ProcessingUnregisteringDeletionAndDestruction)
{
    std::string log;
    // No paint manager is given; scroll mode and deferral still work without one.
    auto scroll = std::make_unique<DecoupledScrollSystem> (nullptr);
    LoggedComponent a (log, 'a'), b (log, 'b');
    auto gone = std::make_unique<LoggedComponent> (log, 'g');
    log.clear();

    scroll->beginScrollMode();
    scroll->deferRepaint (&a);
    // Issued immediately even though scroll mode is still on.
    scroll->processDeferredRepaints();  // issued now, whatever the mode
    EXPECT_EQ (log, "a");
    EXPECT_TRUE (scroll->isInScrollMode());

    scroll->registerScrollAwareComponent (&b);
    // Registering the same component twice counts it once.
    scroll->registerScrollAwareComponent (&b);
    EXPECT_EQ (scroll->getScrollAwareComponentCount(), 1u);
    scroll->deferRepaint (&b);
    // The final log holds only a, so unregistering b also drops the repaint held for it.
    scroll->unregisterScrollAwareComponent (&b);
    EXPECT_EQ (scroll->getScrollAwareComponentCount(), 0u);

    scroll->deferRepaint (gone.get());
    scroll->deferRepaint (&a);
    gone.reset();                       // deleted while held back: skipped, not touched
    // The count now includes the beginScrollMode call above plus this event.
    scroll->recordScrollEvent();
    EXPECT_EQ (scroll->getScrollEventCount(), 2);

    log.clear();
    scroll.reset();                     // destruction ends scroll mode
    // Destruction ends scroll mode and issues the held repaints. The deleted component is skipped,
    // and only a's letter appears.
    EXPECT_EQ (log, "a");
}

//==============================================================================
TEST (PerformanceMonitor, AveragePaintTimeSelectsTheLevelBoundariesIncluded)
{
    using Q = PerformanceMonitor::QualityLevel;
    struct Case { double averageMs; Q level; };
    // Each boundary belongs to the faster level: 4.0 is Ultra, 8.0 High, 16.0 Medium and 33.0 Low.
    // Anything above 33 is Potato.
    const Case cases[] = {
        { 0.0, Q::Ultra }, { 4.0, Q::Ultra }, { 4.01, Q::High }, { 8.0, Q::High }, { 8.01, Q::Medium },
        { 16.0, Q::Medium }, { 16.5, Q::Low }, { 33.0, Q::Low }, { 33.01, Q::Potato }, { 500.0, Q::Potato },
    };
    for (auto& c : cases)
        EXPECT_EQ (PerformanceMonitor::levelForPaintTime (c.averageMs), c.level) << c.averageMs;
}

TEST (PerformanceMonitor, EachLevelSetsTheSchedulerRateAndThePaintBudget)
{
    using Q = PerformanceMonitor::QualityLevel;
    struct Case { Q level; const char* name; double budgetMs; int intervalMs; };
    const Case cases[] = {
        { Q::Ultra, "Ultra", 4.0, 8 },
        { Q::High, "High", 8.0, 11 },
        { Q::Medium, "Medium", 16.0, 16 },
        { Q::Low, "Low", 33.0, 33 },
        { Q::Potato, "Potato", 66.0, 66 },
    };
    uitest::FakeSteadyClock time;
    for (auto& c : cases)
    {
        RenderScheduler scheduler (time.clock());
        // Setting a level applies it at once: the budget changes and the scheduler's frame
        // interval is set to that level's value.
        PerformanceMonitor monitor (nullptr, &scheduler, time.clock());
        monitor.setQualityLevel (c.level);
        EXPECT_EQ (monitor.getQualityLevel(), c.level);
        EXPECT_DOUBLE_EQ (monitor.getPaintBudget(), c.budgetMs) << c.name;
        EXPECT_EQ (scheduler.getFrameIntervalMs(), c.intervalMs) << c.name;
        EXPECT_STREQ (PerformanceMonitor::settingsFor (c.level).reportName, c.name);
    }

    // Without a scheduler only the budget changes.
    PerformanceMonitor alone (nullptr, nullptr, time.clock());
    // With no scheduler only the paint budget changes.
    alone.setQualityLevel (Q::Low);
    EXPECT_DOUBLE_EQ (alone.getPaintBudget(), 33.0);
}

TEST (PerformanceMonitor, FirstCheckWithoutFramesSelectsUltra)
{
    uitest::FakeSteadyClock time;
    RenderScheduler scheduler (time.clock());
    scheduler.setTargetFPS (60);
    PerformanceMonitor monitor (nullptr, &scheduler, time.clock());
    EXPECT_EQ (monitor.getQualityLevel(), PerformanceMonitor::QualityLevel::High);
    // The monitor starts at High, but construction leaves the scheduler's interval at 16.
    EXPECT_EQ (scheduler.getFrameIntervalMs(), 16);     // nothing applied at construction

    monitor.startMonitoring();
    // No frames average 0 ms, which selects Ultra and applies its 8 ms interval and 4 ms budget.
    monitor.timerCallback();
    EXPECT_EQ (monitor.getQualityLevel(), PerformanceMonitor::QualityLevel::Ultra);
    EXPECT_EQ (scheduler.getFrameIntervalMs(), 8);
    EXPECT_DOUBLE_EQ (monitor.getPaintBudget(), 4.0);
    EXPECT_DOUBLE_EQ (monitor.getCurrentFPS(), 0.0);

    juce::String report = "left over";
    // The report replaces the string's previous content instead of appending to it. With no frames
    // there is no paint time range line.
    monitor.getPerformanceReport (report);
    EXPECT_EQ (report, "=== Performance Report ===\n"
                       "Frames recorded: 0\n"
                       "Average paint time: 0.00ms\n"
                       "Current FPS: 0.0\n"
                       "Paint budget: 4.0ms\n"
                       "Within budget: Yes\n"
                       "Quality level: Ultra\n");
}

TEST (PerformanceMonitor, ReportWithFramesCountsZeroPaintTimesOnlyInCountAndRange)
{
    uitest::FakeSteadyClock time;
    PerformanceMonitor monitor (nullptr, nullptr, time.clock());
    monitor.recordFrame (0.0, 3);
    time.advance (10);
    monitor.recordFrame (9.0, 3);
    time.advance (10);
    monitor.recordFrame (12.456, 4);
    monitor.recordScrollEvent (2.0);

    // The 0.0 frame is left out of the average, giving (9.0 + 12.456) / 2 = 10.728, shown as
    // 10.73.
    EXPECT_DOUBLE_EQ (monitor.getAveragePaintTime(), (9.0 + 12.456) / 2.0);
    EXPECT_DOUBLE_EQ (monitor.getAverageScrollTime(), 2.0);
    // Three frames span 20 ms, giving two intervals: 2 / 0.020 s = 100 frames per second.
    EXPECT_DOUBLE_EQ (monitor.getCurrentFPS(), 100.0);     // two frame intervals in 20 ms
    EXPECT_FALSE (monitor.isWithinBudget());                // 10.73 ms against 8
    EXPECT_FALSE (monitor.isPerformanceGood());

    juce::String report;
    monitor.getPerformanceReport (report);
    // The range line appears only once frames exist, and its minimum includes the 0.00 frame that
    // the average leaves out.
    EXPECT_EQ (report, "=== Performance Report ===\n"
                       "Frames recorded: 3\n"
                       "Average paint time: 10.73ms\n"
                       "Current FPS: 100.0\n"
                       "Paint budget: 8.0ms\n"
                       "Within budget: No\n"
                       "Quality level: High\n"
                       "Paint time range: 0.00 - 12.46ms\n");

    monitor.adaptQuality();
    // 10.73 ms falls in the Medium band (above 8, up to 16), which raises the budget to 16.
    EXPECT_EQ (monitor.getQualityLevel(), PerformanceMonitor::QualityLevel::Medium);
    EXPECT_TRUE (monitor.isWithinBudget());                 // the new budget is 16

    monitor.resetStatistics();
    EXPECT_EQ (monitor.getFrameCount(), 0u);
    // After the reset no frame exists for the scroll time, so it is dropped and the scroll average
    // stays 0.
    monitor.recordScrollEvent (5.0);                        // no frame to attach it to
    EXPECT_DOUBLE_EQ (monitor.getAverageScrollTime(), 0.0);
}

TEST (PerformanceMonitor, KeepsTheLast120FramesAndNeedsOneMillisecondForARate)
{
    uitest::FakeSteadyClock time;
    PerformanceMonitor monitor (nullptr, nullptr, time.clock());
    monitor.recordFrame (1.0, 0);
    time.advance (0.5);
    monitor.recordFrame (1.0, 0);
    // Two frames 0.5 ms apart give no rate: at least 1 ms of span is needed.
    EXPECT_DOUBLE_EQ (monitor.getCurrentFPS(), 0.0);

    monitor.resetStatistics();
    for (int i = 0; i < 10; ++i)
    {
        monitor.recordFrame (50.0, 0);
        time.advance (1);
    }
    for (int i = 0; i < 120; ++i)
    {
        monitor.recordFrame (2.0, 0);
        time.advance (10);
    }
    // Only the last 120 frames are kept. They sit 10 ms apart, giving 119 intervals over 1190 ms,
    // which is 100 frames per second, and the ten slow frames no longer count in the average.
    EXPECT_EQ (monitor.getFrameCount(), 120u);
    EXPECT_DOUBLE_EQ (monitor.getAveragePaintTime(), 2.0);
    EXPECT_DOUBLE_EQ (monitor.getCurrentFPS(), 100.0);
}

TEST (PerformanceMonitor, CheckRunsOnlyWhileSomethingNewCanChangeItsOutcome)
{
    uitest::FakeSteadyClock time;
    RenderScheduler scheduler (time.clock());
    PerformanceMonitor monitor (nullptr, &scheduler, time.clock());
    EXPECT_FALSE (monitor.isTimerRunning());

    monitor.startMonitoring();
    EXPECT_TRUE (monitor.isTimerRunning());
    // While running, the check fires once a second.
    EXPECT_EQ (monitor.getTimerInterval(), 1000);
    monitor.timerCallback();                            // nothing recorded since the start
    // With nothing recorded since the start, the check runs once and then disarms its timer.
    EXPECT_FALSE (monitor.isTimerRunning());

    monitor.recordFrame (20.0, 1);                      // a frame wakes the check
    EXPECT_TRUE (monitor.isTimerRunning());
    monitor.recordFrame (20.0, 1);
    monitor.timerCallback();
    // Two 20 ms frames fall in the Low band (above 16, up to 33), and the check stops again
    // afterwards.
    EXPECT_EQ (monitor.getQualityLevel(), PerformanceMonitor::QualityLevel::Low);
    EXPECT_FALSE (monitor.isTimerRunning());

    // A level set by hand is revisited by the next check while adaptation is on.
    monitor.setQualityLevel (PerformanceMonitor::QualityLevel::Ultra);
    // Setting a level by hand wakes the check, which then recomputes Low from the stored 20 ms
    // frames.
    EXPECT_TRUE (monitor.isTimerRunning());
    monitor.timerCallback();
    EXPECT_EQ (monitor.getQualityLevel(), PerformanceMonitor::QualityLevel::Low);

    // With adaptation off the check keeps the level.
    monitor.enableAdaptiveQuality (false);
    monitor.setQualityLevel (PerformanceMonitor::QualityLevel::Ultra);
    monitor.timerCallback();
    // With adaptation off the check keeps the hand-set Ultra and still disarms the timer.
    EXPECT_EQ (monitor.getQualityLevel(), PerformanceMonitor::QualityLevel::Ultra);
    EXPECT_FALSE (monitor.isTimerRunning());

    // A reset wakes the check too: no frames select Ultra.
    monitor.enableAdaptiveQuality (true);
    monitor.setQualityLevel (PerformanceMonitor::QualityLevel::Low);
    monitor.timerCallback();
    monitor.resetStatistics();
    // The reset wakes the check, and with no frames it selects Ultra.
    EXPECT_TRUE (monitor.isTimerRunning());
    monitor.timerCallback();
    EXPECT_EQ (monitor.getQualityLevel(), PerformanceMonitor::QualityLevel::Ultra);

    monitor.stopMonitoring();
    monitor.recordFrame (20.0, 1);
    // After stopMonitoring, recording a frame no longer wakes the check.
    EXPECT_FALSE (monitor.isTimerRunning());
}
