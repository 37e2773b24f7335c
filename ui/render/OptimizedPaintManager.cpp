/*
 * Tracks dirty rectangles for one editor. invalidateRegion sends rectangles whose sides are both
 * at most 50 pixels to a bounded side list and appends larger ones to the dirty list. It merges
 * when the list reaches 32 entries, or when 101 ms have passed since the last merge and there is
 * more than one entry. A merge is a single greedy pass within 10 pixels; more than 16 survivors
 * switch to a full-repaint state that empties the list and swallows invalidations until
 * clearDirtyRegions. paintOptimized merges, clips per rectangle, records its duration and empties
 * the list.
 */
#include "ui/render/OptimizedPaintManager.h"

#include <algorithm>

using Lock = std::lock_guard<std::recursive_mutex>;

OptimizedPaintManager::OptimizedPaintManager (Clock c)
    : clock (c ? std::move (c) : Clock ([] { return std::chrono::steady_clock::now(); }))
{
    // A merge is forced at 32 entries and leaves at most 16, so the list never grows past this
    // reservation.
    dirtyRegions.reserve (forcedMergeCount);
    lastMergeTime = clock();
}

void OptimizedPaintManager::invalidateRegion (Rect rect)
{
    Lock guard (regionLock);
    if (fullRepaint)
        return;
    // Zero or negative sizes, for example a 0 x 100 rectangle, are dropped before any merge timing
    // is touched.
    if (rect.getWidth() <= 0 || rect.getHeight() <= 0)
        return;
    // Checked before the push, so small rectangles never enter the dirty list, never trigger a
    // merge and do not make hasDirtyRegions true.
    if (isSmallRegion (rect))
    {
        handleSmallRegionUpdate (rect);
        return;
    }

    dirtyRegions.push_back (rect);

    const auto now = clock();
    // Trace: with the last merge at t = 0, an add at t = 50 ms returns unmerged. An add at t = 120
    // ms with two entries merges. If only one entry is present at that point, there is nothing to
    // merge, so only the 101 ms window restarts.
    if (dirtyRegions.size() < forcedMergeCount)
    {
        if (now - lastMergeTime < std::chrono::milliseconds (mergeIntervalMs))
            return;
        if (dirtyRegions.size() == 1)
        {
            lastMergeTime = now;
            return;
        }
    }
    // Reached either at 32 entries, whatever the time, or after the interval with at least two
    // entries.
    mergeAndCheckOverflow();
    lastMergeTime = now;
}

void OptimizedPaintManager::invalidateComponent (const juce::Component* component)
{
    if (component != nullptr)
        invalidateRegion (component->getBounds());
}

void OptimizedPaintManager::invalidateFull()
{
    Lock guard (regionLock);
    // Set under the lock so that invalidateRegion's check-then-push cannot interleave with the
    // clear.
    fullRepaint = true;
    dirtyRegions.clear();
}

void OptimizedPaintManager::clearDirtyRegions()
{
    Lock guard (regionLock);
    dirtyRegions.clear();
    // The only way out of the full-repaint state; the small-region list is left as it is.
    fullRepaint = false;
}

void OptimizedPaintManager::optimizeDirtyRegions()
{
    Lock guard (regionLock);
    if (dirtyRegions.size() > 1)
        mergeAndCheckOverflow();
}

void OptimizedPaintManager::mergeAndCheckOverflow()
{
    mergeOverlappingRegions();
    // Example: 20 rectangles merging down to 17 become a full repaint, while 16 survivors are
    // kept.
    if (dirtyRegions.size() > maxRegionsAfterMerge)
    {
        // A flood of scattered rectangles costs more to clip one by one than to redraw everything.
        fullRepaint = true;
        dirtyRegions.clear();
    }
}

bool OptimizedPaintManager::hasDirtyRegions() const
{
    Lock guard (regionLock);
    return fullRepaint || ! dirtyRegions.empty();
}

std::vector<OptimizedPaintManager::Rect> OptimizedPaintManager::getDirtyRegions() const
{
    Lock guard (regionLock);
    return dirtyRegions;
}

std::vector<OptimizedPaintManager::Rect> OptimizedPaintManager::getSmallRegions() const
{
    Lock guard (smallRegionLock);
    return smallRegions;
}

void OptimizedPaintManager::paintOptimized (juce::Graphics& g, juce::Component& component)
{
    // The measured time includes waiting for the lock and the merge below.
    const auto start = clock();
    Lock guard (regionLock);
    if (fullRepaint || dirtyRegions.empty())
        return;

    if (dirtyRegions.size() > 1)
        mergeAndCheckOverflow();

    const auto bounds = component.getLocalBounds();
    for (auto& rect : dirtyRegions)
        if (rect.intersects (bounds))
            paintRegion (g, component, rect);

    recordPaintTime (std::chrono::duration<double, std::milli> (clock() - start).count());
    // Rectangles that missed the component's local bounds are dropped too.
    dirtyRegions.clear();
}

void OptimizedPaintManager::paintRegion (juce::Graphics& g, juce::Component&, Rect rect)
{
    // The owner's own paint draws everything afterwards; this only narrows and restores the clip.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (rect);
}

void OptimizedPaintManager::recordPaintTime (double ms)
{
    // The lock is recursive, so shouldUseFastPath can hold it while calling getAveragePaintTime.
    Lock guard (regionLock);
    paintTimes.add (ms);
}

size_t OptimizedPaintManager::getPaintTimeCount() const
{
    Lock guard (regionLock);
    return paintTimes.size();
}

double OptimizedPaintManager::getAveragePaintTime() const
{
    Lock guard (regionLock);
    return paintTimes.mean();
}

bool OptimizedPaintManager::shouldUseFastPath() const
{
    Lock guard (regionLock);
    // Example: a mean of 7.9 ms gives true, 8.0 ms gives false.
    return paintTimes.empty() || getAveragePaintTime() < fastPathBudgetMs;
}

bool OptimizedPaintManager::isSmallRegion (Rect rect) noexcept
{
    return rect.getWidth() <= smallRegionMaxSide && rect.getHeight() <= smallRegionMaxSide;
}

bool OptimizedPaintManager::shouldMergeRegions (Rect a, Rect b) noexcept
{
    // intersects() is false for an empty b
    return a.expanded (mergeDistance).intersects (b);
}

void OptimizedPaintManager::mergeOverlappingRegions()
{
    Lock guard (regionLock);
    if (dirtyRegions.size() < 2)
        return;

    std::vector<Rect> merged;
    merged.reserve (dirtyRegions.size());
    for (auto& rect : dirtyRegions)
    {
        // Kept rectangles are not compared with one another after they grow, and the result keeps
        // first-appearance order.
        auto kept = std::find_if (merged.begin(), merged.end(), [&rect] (const Rect& k) { return shouldMergeRegions (rect, k); });
        if (kept != merged.end())
            *kept = kept->getUnion (rect);
        else
            merged.push_back (rect);
    }
    dirtyRegions = std::move (merged);
}

void OptimizedPaintManager::handleSmallRegionUpdate (Rect rect)
{
    Lock guard (smallRegionLock);
    // Older entries that touch the new one are removed, so the newest rectangle sits at the back.
    smallRegions.erase (std::remove_if (smallRegions.begin(), smallRegions.end(),
                                        [&rect] (const Rect& r) { return r == rect || r.intersects (rect); }),
                        smallRegions.end());
    smallRegions.push_back (rect);
    // Drops the oldest from the front, holding at most 8.
    if (smallRegions.size() > maxSmallRegions)
        smallRegions.erase (smallRegions.begin());
}
