/*
 * Tests CursorSync, which decides which system cursor each desktop window should show and pushes
 * it to that window's peer. Environment switches are read through an injected lookup; they can
 * turn off the hook or the published cursor rects. The static helpers map a cursor to a system
 * cursor and pick the wanted cursor for a point. An instance installs onto a window once and
 * publishes a per-peer cursor map, calling the replaceable applyCursor only when an entry changes
 * or when forced.
 */
#include "ui/render/CursorSync.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <string>

using Cursor = juce::MouseCursor;

namespace
{
    /** A window of its own on the (virtual) display. */
    struct CursorWindow : public juce::Component
    {
        // Puts itself on the desktop in the constructor, so it has a peer at once, and takes
        // itself off in the destructor.
        CursorWindow()
        {
            setBounds (40, 40, 200, 120);
            addToDesktop (0);
            setVisible (true);
        }
        ~CursorWindow() override { removeFromDesktop(); }
    };
}

TEST (CursorSync, EnvironmentSwitchesCountWhenSetToAnyValue)
{
    // The lookup returns null for a name that is absent. Presence alone decides, so "0" for the
    // no-rects variable still turns rects off, an empty value still counts as set, and the
    // similarly named rects variable has no effect.
    struct Case { std::map<std::string, const char*> env; bool hookDisabled; bool rectsEnabled; };
    const Case cases[] = {
        { {}, false, true },
        { { { "TONEHAVEN_DISABLE_CURSOR_HOOK", "1" } }, true, true },
        { { { "TONEHAVEN_DISABLE_CURSOR_HOOK", "" } }, true, true },
        { { { "TONEHAVEN_CURSOR_NO_RECTS", "0" } }, false, false },
        { { { "TONEHAVEN_DISABLE_CURSOR_HOOK", "yes" }, { "TONEHAVEN_CURSOR_NO_RECTS", "" } }, true, false },
        { { { "TONEHAVEN_CURSOR_RECTS", "1" } }, false, true },
    };
    for (auto& c : cases)
    {
        const auto switches = CursorSync::Switches::fromEnvironment ([&c] (const char* name) -> const char*
        {
            auto it = c.env.find (name);
            return it == c.env.end() ? nullptr : it->second;
        });
        EXPECT_EQ (switches.hookDisabled, c.hookDisabled) << c.env.size();
        EXPECT_EQ (switches.cursorRectsEnabled, c.rectsEnabled) << c.env.size();
    }
}

// Only normal, I-beam and pointing-hand have a system cursor, and each maps to its own type; every
// other type listed, including no cursor, gives an empty optional.
TEST (CursorSync, OnlyArrowIBeamAndPointingHandHaveASystemCursor)
{
    struct Case { Cursor::StandardCursorType type; bool mapped; };
    const Case cases[] = {
        { Cursor::NormalCursor, true }, { Cursor::IBeamCursor, true }, { Cursor::PointingHandCursor, true },
        { Cursor::LeftRightResizeCursor, false }, { Cursor::WaitCursor, false }, { Cursor::CrosshairCursor, false },
        { Cursor::NoCursor, false }, { Cursor::DraggingHandCursor, false },
    };
    for (auto& c : cases)
    {
        const auto system = CursorSync::systemCursorFor (Cursor (c.type));
        EXPECT_EQ (system.has_value(), c.mapped) << (int) c.type;
        if (c.mapped && system.has_value())
        {
            EXPECT_EQ (*system, c.type);
        }
    }
}

// The child covers screen 110..160 on both axes. A dragged component inside this top level wins.
// Otherwise the cursor comes from the component under the point, or from the top level's own when
// the point is outside. A dragged component outside the window is ignored, so the hit decides.
TEST (CursorSync, WantedCursorFollowsDragThenHitThenTopLevel)
{
    juce::Component top, child, elsewhere;
    top.setBounds (100, 100, 300, 200);
    top.addToDesktop (0);       // a top level only contains points once it is a window
    top.setVisible (true);
    top.setMouseCursor (Cursor::PointingHandCursor);
    top.addAndMakeVisible (child);
    child.setBounds (10, 10, 50, 50);
    child.setMouseCursor (Cursor::IBeamCursor);
    elsewhere.setMouseCursor (Cursor::WaitCursor);

    struct Case { juce::Point<int> screen; juce::Component* dragged; Cursor::StandardCursorType expected; };
    const Case cases[] = {
        { { 120, 120 }, nullptr, Cursor::IBeamCursor },          // over the child
        { { 300, 250 }, nullptr, Cursor::PointingHandCursor },   // over the top level itself
        { { 900, 900 }, nullptr, Cursor::PointingHandCursor },   // outside: the top level's own
        { { 300, 250 }, &child, Cursor::IBeamCursor },           // dragging keeps the dragged one's
        { { 120, 120 }, &elsewhere, Cursor::IBeamCursor },       // a drag outside this window is not ours
    };
    for (auto& c : cases)
        EXPECT_TRUE (CursorSync::wantedCursorIn (top, c.screen, c.dragged) == c.expected) << c.screen.toString();
    top.removeFromDesktop();
}

// With the hook turned off, install refuses any window. An enabled sync refuses a component
// without a peer, accepts a real window and publishes its cursor straight away, then refuses a
// second install while staying installed.
TEST (CursorSync, InstallHonoursTheHookSwitchAndHappensOnce)
{
    CursorWindow window;
    juce::Component noWindow;

    CursorSync disabled (CursorSync::Switches { true, true });
    EXPECT_FALSE (disabled.install (window));
    EXPECT_FALSE (disabled.isInstalled());

    CursorSync sync (CursorSync::Switches {});
    EXPECT_FALSE (sync.install (noWindow));
    EXPECT_FALSE (sync.isInstalled());
    EXPECT_TRUE (sync.install (window));
    EXPECT_TRUE (sync.publishedRectCursors().count (window.getPeer()) == 1);   // published at once
    EXPECT_FALSE (sync.install (window));
    EXPECT_TRUE (sync.isInstalled());
}

// Publishing records each peer's system cursor and calls applyCursor only when that entry changes:
// the second unforced publish adds nothing, while each forced publish applies again. Here the call
// returns at least 1.
TEST (CursorSync, PublishingUpdatesAWindowOnlyWhenItsCursorChangesUnlessForced)
{
    CursorWindow window;
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    window.setMouseCursor (Cursor::IBeamCursor);

    CursorSync sync (CursorSync::Switches {});
    int shownInWindow = 0;
    sync.applyCursor = [&] (juce::ComponentPeer& p, Cursor::StandardCursorType) { shownInWindow += (&p == peer) ? 1 : 0; };

    EXPECT_GE (sync.publishCursorRects (false), 1);
    EXPECT_EQ (shownInWindow, 1);
    EXPECT_EQ (sync.publishedRectCursors().at (peer), CursorSync::SystemCursor (Cursor::IBeamCursor));

    sync.publishCursorRects (false);
    EXPECT_EQ (shownInWindow, 1);
    sync.publishCursorRects (true);
    sync.publishCursorRects (true);
    EXPECT_EQ (shownInWindow, 3);

    // A cursor without a system counterpart records an empty entry and shows nothing.
    window.setMouseCursor (Cursor::LeftRightResizeCursor);
    sync.publishCursorRects (false);
    EXPECT_EQ (sync.publishedRectCursors().at (peer), CursorSync::SystemCursor());
    EXPECT_EQ (shownInWindow, 3);

    // Once the window has left the desktop, the next publish removes its peer's entry.
    window.removeFromDesktop();
    sync.publishCursorRects (false);
    EXPECT_EQ (sync.publishedRectCursors().count (peer), 0u);
}

// With rects turned off, install still succeeds, but publishing, even when forced, records
// nothing, applies nothing and returns 0.
TEST (CursorSync, NoRectsSwitchStopsPublishingButNotInstalling)
{
    CursorWindow window;
    CursorSync sync (CursorSync::Switches { false, false });
    int shown = 0;
    sync.applyCursor = [&] (juce::ComponentPeer&, Cursor::StandardCursorType) { ++shown; };

    EXPECT_TRUE (sync.install (window));
    EXPECT_EQ (sync.publishCursorRects (true), 0);
    EXPECT_TRUE (sync.publishedRectCursors().empty());
    EXPECT_EQ (shown, 0);
}

// Uses the process-wide instance, so its applyCursor is saved and restored, and the test is
// skipped when the environment has turned rects off. The window is centred on the real mouse
// position so that the pointer rests inside it. Changing the cursor and calling the resync
// function must push the new cursor with no mouse event.
TEST (CursorSync, CursorChangeUnderARestingMouseIsShownWithoutMovement)
{
    auto& sync = CursorSync::getInstance();
    if (! sync.getSwitches().cursorRectsEnabled)
        GTEST_SKIP() << "TONEHAVEN_CURSOR_NO_RECTS is set";

    juce::Component window;
    window.setBounds (juce::Rectangle<int> (200, 200).withCentre (juce::Desktop::getMousePosition()));
    window.setMouseCursor (Cursor::NormalCursor);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    std::vector<Cursor::StandardCursorType> shown;
    auto previous = sync.applyCursor;
    sync.applyCursor = [&shown, peer] (juce::ComponentPeer& p, Cursor::StandardCursorType type)
    {
        if (&p == peer)
            shown.push_back (type);
    };
    sync.publishCursorRects (true);
    EXPECT_EQ (shown, std::vector<Cursor::StandardCursorType> { Cursor::NormalCursor });

    window.setMouseCursor (Cursor::IBeamCursor);        // the layout changed under the mouse
    resyncMainMouseCursorAfterStationaryLayoutChange();
    EXPECT_EQ (shown, (std::vector<Cursor::StandardCursorType> { Cursor::NormalCursor, Cursor::IBeamCursor }));

    sync.applyCursor = previous;
    window.removeFromDesktop();
}
