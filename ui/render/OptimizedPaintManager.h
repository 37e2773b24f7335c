#pragma once

#include "ui/render/TimeHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

/** Keeps the dirty rectangles of the editor: merges rectangles that lie close together, falls
    back to "everything dirty" when too many remain, records recent small invalidations apart from
    the list, and keeps the last 60 paint times.

    It decides nothing about drawing: the owner's paint asks hasDirtyRegions(), lets
    paintOptimized() merge and time the list, and then draws everything itself. The full-repaint
    state stays until clearDirtyRegions().

    Threading: driven from the message thread; the region lock and the small-region lock are
    re-entrant. Time comes from the clock given at construction, so tests can drive it. */
class OptimizedPaintManager
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Rect = juce::Rectangle<int>;

    static constexpr int smallRegionMaxSide = 50;
    static constexpr int mergeDistance = 10;
    static constexpr size_t forcedMergeCount = 32;
    static constexpr int mergeIntervalMs = 101;
    static constexpr size_t maxRegionsAfterMerge = 16;
    static constexpr size_t maxSmallRegions = 8;
    static constexpr size_t paintTimeHistory = 60;
    static constexpr double fastPathBudgetMs = 8.0;

    /** Without a clock the steady clock is used. */
    explicit OptimizedPaintManager (Clock clock = {});

    /** Adds a dirty rectangle (ignored while everything is dirty, or when empty); a small one is
        only recorded among the small regions. May merge the list (see the class comment). */
    void invalidateRegion (Rect rect);
    /** The component's bounds within its parent; null is ignored. */
    void invalidateComponent (const juce::Component* component);
    /** Everything is dirty; the list is emptied. */
    void invalidateFull();
    /** Nothing is dirty any more. */
    void clearDirtyRegions();
    /** Merges now; more than 16 rectangles left means everything is dirty. */
    void optimizeDirtyRegions();

    /** The list is not empty or everything is dirty. Small regions do not count. */
    bool hasDirtyRegions() const;
    bool needsFullRepaint() const noexcept { return fullRepaint.load(); }
    std::vector<Rect> getDirtyRegions() const;
    std::vector<Rect> getSmallRegions() const;

    /** Merges and times the list, clipping to each rectangle in turn, and empties it; draws
        nothing. Does nothing (and times nothing) while everything is dirty or nothing is. */
    void paintOptimized (juce::Graphics& g, juce::Component& component);
    /** Clips to one rectangle and restores the state. */
    void paintRegion (juce::Graphics& g, juce::Component& component, Rect rect);

    void recordPaintTime (double ms);
    size_t getPaintTimeCount() const;
    /** Mean of the recorded paint times, 0 when there are none. */
    double getAveragePaintTime() const;
    /** True while no paint time is recorded or the mean is below 8 ms. */
    bool shouldUseFastPath() const;

    /** Both sides at most 50 pixels. */
    static bool isSmallRegion (Rect rect) noexcept;
    /** a grown by 10 pixels on every side overlaps b, and b is not empty. */
    static bool shouldMergeRegions (Rect a, Rect b) noexcept;
    /** One pass: each rectangle joins the first kept one it should merge with, or is kept. */
    void mergeOverlappingRegions();
    /** Replaces stored small regions equal to or overlapping rect by rect; keeps the newest 8. */
    void handleSmallRegionUpdate (Rect rect);

private:
    void mergeAndCheckOverflow();

    Clock clock;
    mutable std::recursive_mutex regionLock;
    std::vector<Rect> dirtyRegions;
    std::atomic<bool> fullRepaint { false };
    std::chrono::steady_clock::time_point lastMergeTime;
    TimeHistory paintTimes { paintTimeHistory };

    mutable std::recursive_mutex smallRegionLock;
    std::vector<Rect> smallRegions;

    JUCE_DECLARE_NON_COPYABLE (OptimizedPaintManager)
};
