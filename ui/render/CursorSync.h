#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>

/** Keeps the system cursor equal to the cursor the look-and-feel asks for, also when a host's
    window resets it or the layout moves under a resting mouse.

    On this platform there are no view methods to add to the host's window classes: each of our
    windows carries its own cursor, which the framework sets when the mouse enters it.
    "Publishing" records for every window of ours the cursor wanted under the mouse (only the
    pointing hand, the I-beam and the normal arrow have one; any other cursor records none) and,
    when it changed or when forced, shows it in the window under the mouse. Re-asserting after
    mouse events and layout changes goes through the framework's main mouse source.

    Two environment switches, read once per process: TONEHAVEN_DISABLE_CURSOR_HOOK (any value)
    makes install do nothing; TONEHAVEN_CURSOR_NO_RECTS (any value) turns publishing off. The
    mouse-source steps work either way.

    Threading: message thread only; calls from any other thread do nothing. */
class CursorSync
{
public:
    using SystemCursor = std::optional<juce::MouseCursor::StandardCursorType>;

    struct Switches
    {
        bool hookDisabled = false;
        bool cursorRectsEnabled = true;

        /** Reads the two environment variables through lookup (getenv by default). */
        static Switches fromEnvironment (const std::function<const char* (const char*)>& lookup = {});
    };

    explicit CursorSync (Switches switches);

    /** The process-wide instance, with the switches of the environment. */
    static CursorSync& getInstance();

    // The process-wide entry points.
    /** Installs once per process for the component's window; later calls do nothing. */
    static void installForPeerOf (juce::Component& component);
    /** Forces the main mouse source to update its cursor, then publishes without force. */
    static void reassertFromFreshEvent();
    /** Makes the cursor of the component under the mouse current, even where the system
        believes it already is, then publishes without force. */
    static void resyncFromHitTest();

    /** The work of installForPeerOf on this instance; true when this call installed. */
    bool install (juce::Component& component);
    bool isInstalled() const noexcept { return installed; }
    /** False when TONEHAVEN_CURSOR_NO_RECTS was set for this instance. */
    bool cursorRectsEnabled() const noexcept { return switches.cursorRectsEnabled; }
    const Switches& getSwitches() const noexcept { return switches; }

    /** Gives each of our windows its wanted cursor when it changed (or always, with force);
        returns how many windows were updated. Nothing while publishing is switched off. */
    int publishCursorRects (bool force);
    /** What was last published per window, for windows still open. */
    const std::map<juce::ComponentPeer*, SystemCursor>& publishedRectCursors() const noexcept { return published; }

    /** The system counterpart of a framework cursor: pointing hand, I-beam and normal arrow have
        one, every other cursor none. */
    static SystemCursor systemCursorFor (const juce::MouseCursor& cursor);
    /** The cursor wanted in a top-level component: the dragged component's while dragging inside
        it, else the one under the given screen point, else the top-level component's own. */
    static juce::MouseCursor wantedCursorIn (juce::Component& topLevel, juce::Point<int> screenPosition,
                                             juce::Component* draggedComponent);

    /** How a published cursor reaches a window; by default it is shown through the main mouse
        source when the mouse is over that window. */
    std::function<void (juce::ComponentPeer&, juce::MouseCursor::StandardCursorType)> applyCursor;

private:
    Switches switches;
    bool installed = false;
    std::map<juce::ComponentPeer*, SystemCursor> published;

    JUCE_DECLARE_NON_COPYABLE (CursorSync)
};

/** Re-synchronises the cursor now and again 1 ms and 40 ms later, for components that moved
    or changed under a resting mouse. Message thread only. */
void resyncMainMouseCursorAfterStationaryLayoutChange();
