#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

class OptimizedPaintManager;
class RenderScheduler;

/** Statistics of the last 120 frames and five quality levels. While monitoring, a one-second
    check maps the average paint time to a level; a change of level sets the scheduler's frame
    rate and the paint budget. Formats a plain-text report.

    The check runs only while something can change its outcome: after startMonitoring(), a new
    frame record, a reset, or a level or mode set by hand. Each check parks the timer and the
    next such change arms it again, so a check follows every change within a second and an idle
    window costs nothing here.

    Threading: driven from the message thread; a re-entrant lock guards the frame records. Time
    comes from the clock given at construction, so tests can drive it. */
class PerformanceMonitor : public juce::Timer
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    enum class QualityLevel { Ultra = 0, High = 1, Medium = 2, Low = 3, Potato = 4 };

    struct LevelSettings
    {
        const char* reportName;
        double paintBudgetMs;
        int targetFps;
        double maxAveragePaintMs;   // the level is chosen up to this average, inclusive
    };

    struct FrameMetrics
    {
        double paintTimeMs = 0.0;
        double scrollTimeMs = 0.0;
        int itemCount = 0;
        int scrollEvents = 0;
        std::chrono::steady_clock::time_point timestamp;
    };

    static constexpr size_t maxFrameRecords = 120;
    static constexpr int checkIntervalMs = 1000;

    /** Neither is owned; either may be null. Without a clock the steady clock is used. */
    PerformanceMonitor (OptimizedPaintManager* paintManager, RenderScheduler* scheduler, Clock clock = {});
    ~PerformanceMonitor() override;

    static const LevelSettings& settingsFor (QualityLevel level) noexcept;
    /** The level for an average paint time; boundaries belong to the better level. */
    static QualityLevel levelForPaintTime (double averagePaintMs) noexcept;

    void recordFrame (double paintTimeMs, int itemCount);
    /** Sets the newest record's scroll time and counts one scroll event on it. */
    void recordScrollEvent (double scrollTimeMs);

    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const noexcept { return monitoring.load(); }

    void enableAdaptiveQuality (bool on);
    void setQualityLevel (QualityLevel level);
    QualityLevel getQualityLevel() const noexcept { return qualityLevel.load(); }
    /** The level's frame rate goes to the scheduler (when there is one) and its budget here. */
    void applyQualitySettings (QualityLevel level);
    void setPaintBudget (double ms) noexcept { paintBudgetMs = ms; }
    double getPaintBudget() const noexcept { return paintBudgetMs.load(); }
    /** The check once: picks the level by the average paint time and applies it if it changed. */
    void adaptQuality();

    /** Means over the records whose value is above 0; 0 when there is none. */
    double getAveragePaintTime() const;
    double getAverageScrollTime() const;
    /** Frames per second over the span of the records; 0 with fewer than 2 or a span under 1 ms. */
    double getCurrentFPS() const;
    size_t getFrameCount() const;
    bool isWithinBudget() const;
    bool isPerformanceGood() const;
    /** Replaces out with the report, one line-feed-terminated line per figure. */
    void getPerformanceReport (juce::String& out) const;
    void resetStatistics();

    void timerCallback() override;

private:
    /** Something that can change the check's outcome happened: make sure a check follows. */
    void wake();

    OptimizedPaintManager* paintManager;
    RenderScheduler* scheduler;
    Clock clock;

    mutable std::recursive_mutex lock;
    std::deque<FrameMetrics> metrics;
    std::atomic<QualityLevel> qualityLevel { QualityLevel::High };
    std::atomic<bool> adaptiveQuality { true };
    std::atomic<double> paintBudgetMs { 8.0 };
    std::atomic<bool> monitoring { false };

    JUCE_DECLARE_NON_COPYABLE (PerformanceMonitor)
};
