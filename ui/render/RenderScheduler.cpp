/*
 * Queues callbacks in a binary heap ordered by priority, then request time, then request sequence,
 * and drains the whole heap on one timer tick. A request arms the timer only when no frame is
 * armed. The tick stops the timer, takes the queue under the mutex, runs the callbacks outside it,
 * then records the tick's duration and may adjust the interval. The debounce map keeps the last
 * accepted time per id.
 */
#include "ui/render/RenderScheduler.h"

#include <algorithm>
#include <exception>

bool RenderScheduler::LaterFirst::operator() (const ScheduledUpdate& a, const ScheduledUpdate& b) const noexcept
{
    // std heaps keep the greatest element on top, so "less" here means "runs later".
    if (a.priority != b.priority)
        return a.priority > b.priority;
    // Equal priorities run oldest first; equal timestamps from a coarse or injected clock fall
    // back to sequence, giving first-in first-out order.
    if (a.timestamp != b.timestamp)
        return a.timestamp > b.timestamp;
    return a.sequence > b.sequence;
}

RenderScheduler::RenderScheduler (Clock c)
    : clock (c ? std::move (c) : Clock ([] { return std::chrono::steady_clock::now(); }))
{
    statsStart = now();
}

RenderScheduler::~RenderScheduler()
{
    stopTimer();
}

void RenderScheduler::requestFrame (std::function<void()> callback, int priority)
{
    // An empty id cannot be cancelled, because cancelFrame ignores empty ids.
    requestFrameWithId ({}, std::move (callback), priority);
}

void RenderScheduler::requestFrameWithId (const juce::String& id, std::function<void()> callback, int priority)
{
    // An empty callback is dropped before it can arm the timer.
    if (! callback)
        return;

    std::lock_guard<std::mutex> guard (lock);
    queue.push_back ({ std::move (callback), priority, now(), id, nextSequence++ });
    std::push_heap (queue.begin(), queue.end(), LaterFirst());

    // A request while a frame is armed joins that frame; the timer is not restarted.
    if (! frameScheduled.exchange (true))
        startTimer (frameIntervalMs);
}

void RenderScheduler::cancelFrame (const juce::String& id)
{
    if (id.isEmpty())
        return;
    std::lock_guard<std::mutex> guard (lock);
    queue.erase (std::remove_if (queue.begin(), queue.end(), [&id] (const ScheduledUpdate& u) { return u.id == id; }), queue.end());
    // remove_if breaks the heap order, so the heap is rebuilt.
    std::make_heap (queue.begin(), queue.end(), LaterFirst());
    // The flag is reset with the timer, so the next request arms a new frame.
    if (queue.empty() && frameScheduled.exchange (false))
        stopTimer();
}

void RenderScheduler::scheduleDebounced (const juce::String& id, std::function<void()> callback, int delayMs)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto t = now();
        auto it = lastDebounce.find (id);
        if (it != lastDebounce.end())
        {
            // Whole milliseconds, truncated. With delayMs 100 and the last acceptance at t = 0, a
            // call at 99.9 ms reads 99 and is dropped, while one at 100 ms passes.
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds> (t - it->second).count();
            if (elapsed < delayMs)
                return;
        }
        // Dropped calls do not move this time. cancelFrame does not clear it, so a cancelled id is
        // still throttled.
        lastDebounce[id] = t;
    }
    // Called after the lock is released because requestFrameWithId takes the same non-recursive
    // mutex.
    requestFrameWithId (id, std::move (callback), debouncedPriority);
}

void RenderScheduler::setTargetFPS (int fps)
{
    // Examples: 60 fps gives 16 ms, 120 gives 8, 30 gives 33, 15 gives 66, and 0 or 1 gives 1000.
    frameIntervalMs = 1000 / (fps < 2 ? 1 : fps);
}

void RenderScheduler::recordFrameTime (double ms)
{
    frameTimes.add (ms);
}

void RenderScheduler::adaptFrameRate()
{
    if (frameTimes.size() < minSamplesToAdapt)
        return;

    const double average = getAverageFrameTime();
    // Example: an interval of 16 with an average of 25 becomes 18. With an average under 8 it
    // drops to 15, and decrements stop at 8.
    if (average > 1.5 * frameIntervalMs)
        // From 31 or more the step would pass the ceiling: go to it (a rise from 30 still gives 32).
        frameIntervalMs = frameIntervalMs <= 30 ? frameIntervalMs + 2 : maxAdaptiveIntervalMs;
    else if (frameIntervalMs > minAdaptiveIntervalMs && average < 0.5 * frameIntervalMs)
        --frameIntervalMs;
}

double RenderScheduler::getAverageFrameTime() const
{
    return frameTimes.mean();
}

void RenderScheduler::resetStats()
{
    frameTimes.clear();
    frameCount = 0;
    // The frame interval is left as adaptation set it.
    statsStart = now();
}

std::chrono::steady_clock::time_point RenderScheduler::getStatsStart() const
{
    return statsStart;
}

size_t RenderScheduler::getPendingUpdateCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return queue.size();
}

void RenderScheduler::timerCallback()
{
    const auto start = now();
    stopTimer();
    // Cleared before the callbacks run, so a request they make arms a fresh timer for the next
    // frame.
    frameScheduled = false;

    std::vector<ScheduledUpdate> frame;
    {
        std::lock_guard<std::mutex> guard (lock);
        frame.reserve (queue.size());
        // Popping one by one yields the updates in run order.
        while (! queue.empty())
        {
            std::pop_heap (queue.begin(), queue.end(), LaterFirst());
            frame.push_back (std::move (queue.back()));
            queue.pop_back();
        }
    }

    for (auto& update : frame)
    {
        try
        {
            update.callback();
        }
        catch (const std::exception&)
        {
            // One failing callback must not cost the others their frame.
        }
    }

    // The duration covers every callback of the frame.
    recordFrameTime (std::chrono::duration<double, std::milli> (now() - start).count());
    ++frameCount;
    // Adaptation steps happen here only in adaptive mode, though adaptFrameRate itself ignores the
    // mode.
    if (adaptiveMode)
        adaptFrameRate();
}
