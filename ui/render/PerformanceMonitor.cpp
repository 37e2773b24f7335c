/*
 * Keeps the last 120 frame records and maps their mean paint time onto five quality levels taken
 * from a static table. Each level carries a target frame rate for the scheduler and a paint
 * budget. The timer works one shot at a time: each callback adapts the level if adaptation is on,
 * then stops itself. recordFrame, resetStatistics, setQualityLevel and enableAdaptiveQuality(true)
 * call wake, which re-arms the timer only while monitoring. Reports are formatted in the classic
 * locale.
 */
#include "ui/render/PerformanceMonitor.h"

#include "ui/render/RenderScheduler.h"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>

using Lock = std::lock_guard<std::recursive_mutex>;

namespace
{
    // Rows are indexed by the QualityLevel value, so their order must match the enum. Potato's
    // threshold is never read, because levelForPaintTime stops at the fourth row.
    const PerformanceMonitor::LevelSettings levelTable[] = {
        { "Ultra", 4.0, 120, 4.0 },
        { "High", 8.0, 90, 8.0 },
        { "Medium", 16.0, 60, 16.0 },
        { "Low", 33.0, 30, 33.0 },
        { "Potato", 66.0, 15, 0.0 },    // everything slower
    };

    // Values of zero or less are skipped, so frames without a scroll time do not pull the scroll
    // mean down. Example: paint times 4, 0 and 8 give 6.
    template <typename Field>
    double meanOfPositive (const std::deque<PerformanceMonitor::FrameMetrics>& metrics, Field field)
    {
        double sum = 0.0;
        int count = 0;
        for (auto& m : metrics)
            if (m.*field > 0.0)
            {
                sum += m.*field;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    }
}

PerformanceMonitor::PerformanceMonitor (OptimizedPaintManager* paint, RenderScheduler* renderScheduler, Clock c)
    : paintManager (paint), scheduler (renderScheduler),
      clock (c ? std::move (c) : Clock ([] { return std::chrono::steady_clock::now(); }))
{
    juce::ignoreUnused (paintManager);
}

PerformanceMonitor::~PerformanceMonitor()
{
    stopTimer();
}

const PerformanceMonitor::LevelSettings& PerformanceMonitor::settingsFor (QualityLevel level) noexcept
{
    // Clamps any out-of-range cast to a valid row.
    return levelTable[juce::jlimit (0, 4, (int) level)];
}

PerformanceMonitor::QualityLevel PerformanceMonitor::levelForPaintTime (double averagePaintMs) noexcept
{
    // Returns the first row whose threshold is at least the average. Example: 8.0 gives High, 8.01
    // gives Medium, 70 gives Potato. With no records the mean is 0, which picks Ultra.
    for (int i = 0; i < 4; ++i)
        if (averagePaintMs <= levelTable[i].maxAveragePaintMs)
            return (QualityLevel) i;
    return QualityLevel::Potato;
}

void PerformanceMonitor::recordFrame (double paintTimeMs, int itemCount)
{
    {
        Lock guard (lock);
        // The scroll fields start at zero and are filled in later by recordScrollEvent.
        metrics.push_back ({ paintTimeMs, 0.0, itemCount, 0, clock() });
        while (metrics.size() > maxFrameRecords)
            metrics.pop_front();
    }
    // The timer is touched only after the lock is released.
    wake();
}

void PerformanceMonitor::recordScrollEvent (double scrollTimeMs)
{
    Lock guard (lock);
    // A scroll event before any frame is recorded is dropped.
    if (metrics.empty())
        return;
    // The time is overwritten rather than summed, so a record keeps only its latest scroll time
    // while the event count accumulates.
    metrics.back().scrollTimeMs = scrollTimeMs;
    ++metrics.back().scrollEvents;
}

void PerformanceMonitor::startMonitoring()
{
    monitoring = true;
    startTimer (checkIntervalMs);
}

void PerformanceMonitor::stopMonitoring()
{
    monitoring = false;
    stopTimer();
}

void PerformanceMonitor::enableAdaptiveQuality (bool on)
{
    // Turning adaptation off leaves a running timer alone; its next callback only parks it.
    adaptiveQuality = on;
    if (on)
        wake();
}

void PerformanceMonitor::setQualityLevel (QualityLevel level)
{
    qualityLevel = level;
    applyQualitySettings (level);
    // With adaptation on, the next check may choose another level again.
    wake();
}

void PerformanceMonitor::applyQualitySettings (QualityLevel level)
{
    const auto& settings = settingsFor (level);
    if (scheduler != nullptr)
        scheduler->setTargetFPS (settings.targetFps);
    paintBudgetMs = settings.paintBudgetMs;
}

void PerformanceMonitor::adaptQuality()
{
    const auto level = levelForPaintTime (getAveragePaintTime());
    // Settings are applied only on a change, so a budget set by hand survives until the level
    // moves.
    if (level != qualityLevel.load())
    {
        qualityLevel = level;
        applyQualitySettings (level);
    }
}

double PerformanceMonitor::getAveragePaintTime() const
{
    Lock guard (lock);
    return meanOfPositive (metrics, &FrameMetrics::paintTimeMs);
}

double PerformanceMonitor::getAverageScrollTime() const
{
    Lock guard (lock);
    return meanOfPositive (metrics, &FrameMetrics::scrollTimeMs);
}

double PerformanceMonitor::getCurrentFPS() const
{
    Lock guard (lock);
    if (metrics.size() < 2)
        return 0.0;
    // The span runs from the first to the last record, truncated to whole milliseconds. Example:
    // 61 records over 1000 ms give 60 fps.
    const auto spanMs = std::chrono::duration_cast<std::chrono::milliseconds> (metrics.back().timestamp - metrics.front().timestamp).count();
    if (spanMs < 1)
        return 0.0;
    // n records span n - 1 frame intervals.
    return (double) (metrics.size() - 1) * 1000.0 / (double) spanMs;
}

size_t PerformanceMonitor::getFrameCount() const
{
    Lock guard (lock);
    return metrics.size();
}

bool PerformanceMonitor::isWithinBudget() const
{
    // With no positive paint times the mean is 0, which always counts as within budget.
    return getAveragePaintTime() <= paintBudgetMs.load();
}

bool PerformanceMonitor::isPerformanceGood() const
{
    return isWithinBudget();
}

void PerformanceMonitor::getPerformanceReport (juce::String& out) const
{
    // The recursive lock lets the getters below lock again on the same thread.
    Lock guard (lock);
    std::ostringstream s;
    // The classic locale always gives a point as decimal separator and no digit grouping.
    s.imbue (std::locale::classic());
    s << std::fixed;
    s << "=== Performance Report ===\n";
    s << "Frames recorded: " << metrics.size() << "\n";
    s << "Average paint time: " << std::setprecision (2) << getAveragePaintTime() << "ms\n";
    s << "Current FPS: " << std::setprecision (1) << getCurrentFPS() << "\n";
    s << "Paint budget: " << std::setprecision (1) << paintBudgetMs.load() << "ms\n";
    s << "Within budget: " << (isWithinBudget() ? "Yes" : "No") << "\n";
    s << "Quality level: " << settingsFor (qualityLevel.load()).reportName << "\n";
    if (! metrics.empty())
    {
        // Unlike the average, the range includes records whose paint time is zero.
        const auto [smallest, largest] = std::minmax_element (metrics.begin(), metrics.end(),
            [] (const FrameMetrics& a, const FrameMetrics& b) { return a.paintTimeMs < b.paintTimeMs; });
        s << "Paint time range: " << std::setprecision (2) << smallest->paintTimeMs << " - " << largest->paintTimeMs << "ms\n";
    }
    out = juce::String (s.str());
}

void PerformanceMonitor::resetStatistics()
{
    {
        Lock guard (lock);
        // The quality level and budget stay as they are; only the records go.
        metrics.clear();
    }
    wake();
}

void PerformanceMonitor::timerCallback()
{
    if (adaptiveQuality)
        adaptQuality();
    // Until a frame, a reset or a level set by hand changes what it reads, the next check would
    // decide the same: park the timer; wake() arms it again.
    stopTimer();
}

void PerformanceMonitor::wake()
{
    // A running countdown is not restarted, so a steady stream of frames still gets a check each
    // second instead of pushing it back forever.
    if (monitoring && ! isTimerRunning())
        startTimer (checkIntervalMs);
}
