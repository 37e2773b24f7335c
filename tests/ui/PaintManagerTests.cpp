/*
 * Exercises OptimizedPaintManager against a fake steady clock, so the time-based merge interval is
 * driven by explicit advances instead of real waiting. Rectangles enter through invalidateRegion:
 * empty ones and ones that fit within 50 × 50 do not make the manager dirty, and small ones go to
 * a separate list that keeps the newest eight. The dirty list is merged when 101 ms have passed
 * since the last merge or when the 32nd rectangle arrives. A merge that leaves more than 16
 * rectangles switches to full repaint. In full repaint paintOptimized records no time and further
 * invalidations are ignored until clearDirtyRegions.
 */
#include "tests/ui/FakeSteadyClock.h"
#include "ui/render/OptimizedPaintManager.h"

#include <gtest/gtest.h>

#include <vector>

using Rect = juce::Rectangle<int>;
using Rects = std::vector<Rect>;

namespace
{
    // Each test gets a fresh fixture, so the 101 ms merge interval is counted from the manager's
    // construction at the clock's starting time; cases inside one test share the manager and clock
    // and clear the regions themselves.
    struct PaintManagerTest : public ::testing::Test
    {
        // Declared before manager so it is constructed first, because the manager's initializer
        // calls time.clock().
        uitest::FakeSteadyClock time;
        OptimizedPaintManager manager { time.clock() };

        // Feeds the rectangles in order without advancing the clock; a time-based merge can still
        // fire on the first of them if the last merge is 101 ms or more in the past.
        void invalidateAll (const Rects& rects)
        {
            for (auto& r : rects)
                manager.invalidateRegion (r);
        }

        /** n rectangles of 100 × 100 with 200-pixel gaps: none merges with another. */
        static Rects farApart (int n)
        {
            // Eight per row at 300-pixel steps in x and y; for i = 9 that is column 1, row 1,
            // giving (300, 300, 100, 100).
            Rects rects;
            for (int i = 0; i < n; ++i)
                rects.push_back ({ (i % 8) * 300, (i / 8) * 300, 100, 100 });
            return rects;
        }

        /** Paints into an image through a component of the given size. */
        void paintInto (int width = 400, int height = 400)
        {
            // A fresh component and a cleared image on each call, so the manager's own state is
            // all that carries over between paints.
            juce::Component component;
            component.setSize (width, height);
            juce::Image image (juce::Image::ARGB, width, height, true);
            juce::Graphics g (image);
            manager.paintOptimized (g, component);
        }
    };
}

TEST_F (PaintManagerTest, OnlyRectanglesLargerThanFiftyMakeTheEditorDirty)
{
    struct Case { Rect rect; bool dirty; };
    // The two cases with one side of 50 and the other 51 show the limit is inclusive: a side must
    // exceed 50 to count. A zero width or negative height makes the rectangle empty, even when the
    // other side is 300.
    const Case cases[] = {
        { { 0, 0, 50, 50 }, false },
        { { 10, 10, 1, 1 }, false },
        { { 0, 0, 51, 50 }, true },
        { { 0, 0, 50, 51 }, true },
        { { 0, 0, 0, 300 }, false },
        { { 0, 0, 300, -4 }, false },
    };
    for (auto& c : cases)
    {
        // Cleared first so that only this case's rectangle decides the result.
        manager.clearDirtyRegions();
        manager.invalidateRegion (c.rect);
        EXPECT_EQ (manager.hasDirtyRegions(), c.dirty) << c.rect.toString();
    }
}

TEST_F (PaintManagerTest, MergeJoinsRectanglesLessThanTenPixelsApartInOnePass)
{
    struct Case { Rects input; Rects merged; };
    // First case: the left rectangle ends at x = 100 and the next starts at 109, a gap of 9, so
    // they join into 0..209. In the second case the gap is 10 and both are kept. The fourth case
    // lies inside the first and adds nothing to the union.
    const Case cases[] = {
        { { { 0, 0, 100, 100 }, { 109, 0, 100, 100 } }, { { 0, 0, 209, 100 } } },
        { { { 0, 0, 100, 100 }, { 110, 0, 100, 100 } }, { { 0, 0, 100, 100 }, { 110, 0, 100, 100 } } },
        { { { 0, 0, 100, 100 }, { 0, 109, 100, 100 } }, { { 0, 0, 100, 209 } } },
        { { { 0, 0, 100, 100 }, { 20, 20, 60, 60 } }, { { 0, 0, 100, 100 } } },
        // The union is not examined again: it ends 5 pixels from a rectangle kept earlier.
        { { { 0, 0, 100, 100 }, { 200, 0, 100, 100 }, { 100, 0, 95, 100 } }, { { 0, 0, 195, 100 }, { 200, 0, 100, 100 } } },
        // Each rectangle joins the first kept one it reaches.
        { { { 0, 0, 100, 100 }, { 300, 0, 100, 100 }, { 105, 0, 190, 100 } }, { { 0, 0, 295, 100 }, { 300, 0, 100, 100 } } },
    };
    for (auto& c : cases)
    {
        manager.clearDirtyRegions();
        invalidateAll (c.input);
        // ASSERT stops the test if a time-based or forced merge already ran during the
        // invalidations, since the explicit merge would then be checked against an already merged
        // list.
        ASSERT_EQ (manager.getDirtyRegions().size(), c.input.size()) << "no merge within 101 ms";
        manager.mergeOverlappingRegions();
        EXPECT_EQ (manager.getDirtyRegions(), c.merged) << c.input.front().toString();
    }
}

TEST_F (PaintManagerTest, InvalidationMergesAtMostEvery101MsOrAtTheThirtySecond)
{
    manager.invalidateRegion ({ 0, 0, 100, 100 });
    time.advance (100);
    // At 100 ms the interval has not elapsed, so the two rectangles 5 pixels apart stay separate.
    manager.invalidateRegion ({ 105, 0, 100, 100 });
    EXPECT_EQ (manager.getDirtyRegions().size(), 2u);

    time.advance (1);   // 101 ms since construction
    // At 101 ms this invalidation triggers the merge: the first two join into 0..205, and the
    // rectangle at 1000 stays on its own.
    manager.invalidateRegion ({ 1000, 0, 100, 100 });
    EXPECT_EQ (manager.getDirtyRegions(), (Rects { { 0, 0, 205, 100 }, { 1000, 0, 100, 100 } }));

    time.advance (50);  // 50 ms since that merge
    manager.invalidateRegion ({ 1105, 0, 100, 100 });
    EXPECT_EQ (manager.getDirtyRegions().size(), 3u);

    // A single rectangle after the interval restarts the interval without merging.
    manager.clearDirtyRegions();
    // The clock is now at 351 ms, 250 ms after the last merge, so this lone rectangle starts a new
    // interval.
    time.advance (200);
    manager.invalidateRegion ({ 0, 0, 100, 100 });
    // At 411 ms, 60 ms after that restart; had the interval still run from 101 ms, this call would
    // merge and leave one rectangle instead of two.
    time.advance (60);
    manager.invalidateRegion ({ 105, 0, 100, 100 });
    EXPECT_EQ (manager.getDirtyRegions().size(), 2u);

    // The 32nd rectangle forces a merge at once.
    manager.clearDirtyRegions();
    // All of these arrive at 411 ms, inside the interval, so only the count can force a merge. The
    // rectangles touch edge to edge and form a single 3200-wide strip once it does.
    for (int i = 0; i < 31; ++i)
        manager.invalidateRegion ({ i * 100, 0, 100, 100 });
    EXPECT_EQ (manager.getDirtyRegions().size(), 31u);
    manager.invalidateRegion ({ 3100, 0, 100, 100 });
    EXPECT_EQ (manager.getDirtyRegions(), (Rects { { 0, 0, 3200, 100 } }));
}

TEST_F (PaintManagerTest, SeventeenScatteredRectanglesSwitchToFullRepaint)
{
    struct Case { int count; bool advanceBeforeLast; bool full; };
    const Case cases[] = {
        { 17, true, true },
        { 16, true, false },
        { 32, false, true },    // forced merge, no time passing
        { 31, false, false },   // no merge yet: 31 stored, not a full repaint
    };
    for (auto& c : cases)
    {
        manager.clearDirtyRegions();
        // The 500 ms advance lets the first rectangle of each case restart the interval on a list
        // of one. The 101 ms advance before the last rectangle then merges the whole list in one
        // step.
        time.advance (500);
        auto rects = farApart (c.count);
        for (int i = 0; i < c.count; ++i)
        {
            if (i == c.count - 1 && c.advanceBeforeLast)
                time.advance (101);
            manager.invalidateRegion (rects[(size_t) i]);
        }
        // 17 far-apart rectangles survive the merge unchanged, which is over the limit of 16. 32
        // are forced to merge at once with no time passing. 31 are never merged, so they stay
        // stored as separate rectangles.
        EXPECT_EQ (manager.needsFullRepaint(), c.full) << c.count;
        // Every case reports dirty: full repaint counts as dirty, and so does a list of stored
        // rectangles.
        EXPECT_TRUE (manager.hasDirtyRegions()) << c.count;
    }

    // While everything is dirty: paintOptimized does nothing, invalidations are ignored.
    manager.clearDirtyRegions();
    time.advance (500);
    auto rects = farApart (17);
    // Sixteen at one instant, then the seventeenth after 101 ms, reproducing the first case above.
    invalidateAll (Rects (rects.begin(), rects.end() - 1));
    time.advance (101);
    manager.invalidateRegion (rects.back());
    ASSERT_TRUE (manager.needsFullRepaint());
    // The manager has no paint time yet in this test, so a count of 0 below shows the paint in
    // full repaint was not timed.
    paintInto();
    manager.invalidateRegion ({ 0, 0, 100, 100 });
    EXPECT_TRUE (manager.getDirtyRegions().empty());
    EXPECT_EQ (manager.getPaintTimeCount(), 0u);
    EXPECT_TRUE (manager.hasDirtyRegions());

    // Only clearDirtyRegions leaves full repaint; after it a large rectangle is accepted and marks
    // the manager dirty again.
    manager.clearDirtyRegions();
    EXPECT_FALSE (manager.hasDirtyRegions());
    manager.invalidateRegion ({ 0, 0, 100, 100 });
    EXPECT_TRUE (manager.hasDirtyRegions());
}

TEST_F (PaintManagerTest, PaintOptimizedTimesAndEmptiesTheListOnlyWhenThereIsOne)
{
    // With nothing dirty the paint is neither timed nor counted. An empty history averages 0,
    // which selects the fast path.
    paintInto();
    EXPECT_EQ (manager.getPaintTimeCount(), 0u);
    EXPECT_TRUE (manager.shouldUseFastPath());

    manager.invalidateRegion ({ 0, 0, 100, 100 });
    manager.invalidateRegion ({ 600, 600, 100, 100 });     // outside the component: skipped, still emptied
    paintInto();
    EXPECT_EQ (manager.getPaintTimeCount(), 1u);
    EXPECT_FALSE (manager.hasDirtyRegions());

    // A flood that only the paint's own merge finds too scattered becomes a full repaint.
    invalidateAll (farApart (20));
    ASSERT_EQ (manager.getDirtyRegions().size(), 20u);
    paintInto();
    EXPECT_TRUE (manager.needsFullRepaint());
    // The paint that switched to full repaint was still timed, giving a second entry.
    EXPECT_EQ (manager.getPaintTimeCount(), 2u);
}

TEST_F (PaintManagerTest, OptimizeDirtyRegionsMergesAndOverflows)
{
    invalidateAll ({ { 0, 0, 100, 100 }, { 105, 0, 100, 100 } });
    // Merges on demand in the same way as mergeOverlappingRegions: the gap of 5 joins the pair
    // into 0..205.
    manager.optimizeDirtyRegions();
    EXPECT_EQ (manager.getDirtyRegions(), (Rects { { 0, 0, 205, 100 } }));

    manager.clearDirtyRegions();
    invalidateAll (farApart (17));
    manager.optimizeDirtyRegions();
    EXPECT_TRUE (manager.needsFullRepaint());

    manager.clearDirtyRegions();
    // invalidateFull gives the same state as an overflowing merge: dirty, with no rectangles
    // stored.
    manager.invalidateFull();
    EXPECT_TRUE (manager.hasDirtyRegions());
    EXPECT_TRUE (manager.getDirtyRegions().empty());
}

TEST_F (PaintManagerTest, SmallRegionsReplaceOverlapsAndKeepTheNewestEight)
{
    manager.invalidateRegion ({ 0, 0, 10, 10 });
    // An identical rectangle replaces the stored one instead of adding a copy. The overlapping one
    // at (5, 5) then replaces it as well, leaving only the newest.
    manager.invalidateRegion ({ 0, 0, 10, 10 });
    manager.invalidateRegion ({ 5, 5, 10, 10 });
    EXPECT_EQ (manager.getSmallRegions(), (Rects { { 5, 5, 10, 10 } }));

    manager.invalidateRegion ({ 15, 15, 10, 10 });     // touches the corner only: kept apart
    EXPECT_EQ (manager.getSmallRegions().size(), 2u);

    // Eight more give ten in all, and the two oldest are dropped. The front is now the first new
    // one and the back is i = 7 at x = 100 + 7 × 20 = 240.
    for (int i = 0; i < 8; ++i)
        manager.invalidateRegion ({ 100 + i * 20, 100, 10, 10 });
    const auto stored = manager.getSmallRegions();
    ASSERT_EQ (stored.size(), 8u);
    EXPECT_EQ (stored.front(), Rect (100, 100, 10, 10));
    EXPECT_EQ (stored.back(), Rect (240, 100, 10, 10));
    // Small regions alone do not make the manager dirty.
    EXPECT_FALSE (manager.hasDirtyRegions());
}

TEST_F (PaintManagerTest, PaintTimeHistoryAndFastPath)
{
    struct Case { std::vector<double> times; double average; bool fast; };
    // The fast path needs an average strictly below 8 ms: 7.9 qualifies and exactly 8.0 does not.
    // An empty history averages 0.0.
    const Case cases[] = {
        { {}, 0.0, true },
        { { 7.0, 8.8 }, 7.9, true },
        { { 8.0 }, 8.0, false },
        { { 2.0, 30.0 }, 16.0, false },
    };
    for (auto& c : cases)
    {
        OptimizedPaintManager fresh (time.clock());
        for (auto t : c.times)
            fresh.recordPaintTime (t);
        EXPECT_NEAR (fresh.getAveragePaintTime(), c.average, 1e-9);
        EXPECT_EQ (fresh.shouldUseFastPath(), c.fast) << c.average;
    }

    // Five slow entries followed by sixty fast ones leave an average of exactly 1.0 and a count of
    // 60, so only the last sixty times are kept.
    for (int i = 0; i < 5; ++i)
        manager.recordPaintTime (50.0);
    for (int i = 0; i < 60; ++i)
        manager.recordPaintTime (1.0);
    EXPECT_DOUBLE_EQ (manager.getAveragePaintTime(), 1.0);
    EXPECT_EQ (manager.getPaintTimeCount(), 60u);
}

TEST_F (PaintManagerTest, InvalidateComponentUsesItsBoundsInTheParent)
{
    // A null component is ignored and marks nothing dirty.
    manager.invalidateComponent (nullptr);
    EXPECT_FALSE (manager.hasDirtyRegions());

    juce::Component parent, child;
    parent.setSize (500, 500);
    parent.addAndMakeVisible (child);
    child.setBounds (40, 60, 120, 80);
    // The stored rectangle is the child's bounds within its parent, at (40, 60). It is 120 × 80,
    // above the 50 limit, so it counts as dirty.
    manager.invalidateComponent (&child);
    EXPECT_EQ (manager.getDirtyRegions(), (Rects { { 40, 60, 120, 80 } }));
}
