#pragma once

#include "ui/render/TimeHistory.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

/** Collects window callbacks and runs them together on one timer tick (a frame), smallest
    priority number first, and adapts the frame interval to how long the callbacks take. Also
    offers a leading-edge throttle per id.

    The timer is armed only while updates are queued: an idle window costs nothing here.

    Threading: requests may come from the message thread only (the timer runs there). The mutex
    guards the queue and the throttle map; callbacks run outside it and may queue further updates,
    which go to the next frame. Time comes from the clock given at construction, so tests can
    drive it without waiting. */
class RenderScheduler : public juce::Timer
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct ScheduledUpdate
    {
        std::function<void()> callback;
        int priority = 0;                                   // smaller runs earlier
        std::chrono::steady_clock::time_point timestamp;    // when it was requested
        juce::String id;                                    // empty for anonymous requests
        std::uint64_t sequence = 0;                         // request order, for equal timestamps
    };

    static constexpr int initialFrameIntervalMs = 16;
    static constexpr int minAdaptiveIntervalMs = 8;
    static constexpr int maxAdaptiveIntervalMs = 33;
    static constexpr size_t frameTimeHistory = 60;
    static constexpr size_t minSamplesToAdapt = 10;
    static constexpr int debouncedPriority = 3;

    /** Without a clock the steady clock is used. */
    explicit RenderScheduler (Clock clock = {});
    /** Stops the timer; pending updates are discarded without running. */
    ~RenderScheduler() override;

    /** Queues a callback for the next frame; an empty callback is ignored. */
    void requestFrame (std::function<void()> callback, int priority);
    /** As requestFrame, tagged with an id; requests with the same id do not replace one another. */
    void requestFrameWithId (const juce::String& id, std::function<void()> callback, int priority);
    /** Removes every queued update with this id; an empty id removes nothing. */
    void cancelFrame (const juce::String& id);

    /** Leading-edge throttle: the call is queued (priority 3) when at least delayMs whole
        milliseconds have passed since the last accepted call with this id, and dropped otherwise.
        The first call of an id always passes. */
    void scheduleDebounced (const juce::String& id, std::function<void()> callback, int delayMs);

    /** Interval = 1000 / fps (integer division, fps below 2 counts as 1). Applies the next time
        the timer is started. */
    void setTargetFPS (int fps);
    int getFrameIntervalMs() const noexcept { return frameIntervalMs; }

    void enableAdaptiveMode (bool on) noexcept { adaptiveMode = on; }
    bool isAdaptiveMode() const noexcept { return adaptiveMode; }

    /** Appends a processing time, keeping the last 60. */
    void recordFrameTime (double ms);
    /** One adaptation step now (whatever the mode); nothing with fewer than 10 samples. */
    void adaptFrameRate();
    /** Mean of the recorded frame times, 0 when there are none. */
    double getAverageFrameTime() const;
    void resetStats();

    int getFrameCount() const noexcept { return frameCount.load(); }
    std::chrono::steady_clock::time_point getStatsStart() const;
    bool isFrameScheduled() const noexcept { return frameScheduled.load(); }
    size_t getPendingUpdateCount() const;

    /** One frame: runs every queued update in priority order, then times and adapts. */
    void timerCallback() override;

private:
    struct LaterFirst
    {
        bool operator() (const ScheduledUpdate& a, const ScheduledUpdate& b) const noexcept;
    };

    std::chrono::steady_clock::time_point now() const { return clock(); }

    Clock clock;
    int frameIntervalMs = initialFrameIntervalMs;
    bool adaptiveMode = true;
    std::atomic<bool> frameScheduled { false };
    std::atomic<int> frameCount { 0 };

    mutable std::mutex lock;
    std::vector<ScheduledUpdate> queue;     // a binary heap ordered by LaterFirst
    std::uint64_t nextSequence = 0;
    std::map<juce::String, std::chrono::steady_clock::time_point> lastDebounce;

    TimeHistory frameTimes { frameTimeHistory };
    std::chrono::steady_clock::time_point statsStart;

    JUCE_DECLARE_NON_COPYABLE (RenderScheduler)
};
