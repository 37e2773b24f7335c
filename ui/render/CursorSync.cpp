/*
 * Implements the cursor keeper. The event hooks call reassertFromFreshEvent or resyncFromHitTest,
 * and both end with an unforced publish. Publishing walks every open window, works out the cursor
 * wanted there, records it per window and passes any change to applyCursor. install publishes once
 * with force. The free function at the end repeats the resync over later message-loop turns.
 */
#include "ui/render/CursorSync.h"

#include "base/DelayedCalls.h"

#include <cstdlib>
#include <set>

namespace
{
    bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    juce::MouseCursor cursorOf (juce::Component& c)
    {
        return c.getLookAndFeel().getMouseCursorFor (c);
    }

    juce::Point<int> mouseScreenPosition (const juce::MouseInputSource& source)
    {
        return source.getScreenPosition().roundToInt();
    }
}

CursorSync::Switches CursorSync::Switches::fromEnvironment (const std::function<const char* (const char*)>& lookup)
{
    // An empty lookup falls back to the process environment; a caller can pass its own lookup
    // instead.
    auto isSet = [&lookup] (const char* name)
    {
        return (lookup ? lookup (name) : std::getenv (name)) != nullptr;   // any value counts, empty too
    };
    Switches s;
    s.hookDisabled = isSet ("TONEHAVEN_DISABLE_CURSOR_HOOK");
    s.cursorRectsEnabled = ! isSet ("TONEHAVEN_CURSOR_NO_RECTS");
    return s;
}

CursorSync::CursorSync (Switches s) : switches (s)
{
    // The framework shows a window's cursor itself when the mouse enters it; only the window
    // under the mouse needs its cursor shown now.
    applyCursor = [] (juce::ComponentPeer& peer, juce::MouseCursor::StandardCursorType type)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        auto* under = source.getComponentUnderMouse();
        // Windows other than the one under the mouse are left alone; the framework shows their
        // cursor when the mouse enters them.
        if (under != nullptr && under->getPeer() == &peer)
            source.showMouseCursor (type);
    };
}

CursorSync& CursorSync::getInstance()
{
    // Built on the first call, so the environment is read once per process.
    static CursorSync instance (Switches::fromEnvironment());
    return instance;
}

void CursorSync::installForPeerOf (juce::Component& component)
{
    getInstance().install (component);
}

void CursorSync::reassertFromFreshEvent()
{
    if (! onMessageThread())
        return;
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    getInstance().publishCursorRects (false);
}

void CursorSync::resyncFromHitTest()
{
    if (! onMessageThread())
        return;
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Sources other than the mouse, such as touch or pen, are ignored.
    if (! source.isMouse())
        return;

    // While dragging, the component holding the drag keeps its cursor; otherwise the component is
    // found by hit-testing the rounded screen position.
    auto* target = source.isDragging() ? source.getComponentUnderMouse()
                                       : juce::Desktop::getInstance().findComponentAt (mouseScreenPosition (source));
    if (target == nullptr)
        return;

    const auto wanted = cursorOf (*target);
    // Show a different cursor first, so the wanted one is applied even where it counts as current.
    source.showMouseCursor (wanted == juce::MouseCursor::NormalCursor ? juce::MouseCursor::IBeamCursor
                                                                      : juce::MouseCursor::NormalCursor);
    source.showMouseCursor (wanted);
    getInstance().publishCursorRects (false);
}

bool CursorSync::install (juce::Component& component)
{
    if (installed || switches.hookDisabled || ! onMessageThread())
        return false;
    // Returns without setting installed, so a later call can still install once the window exists.
    if (component.getPeer() == nullptr)
        return false;

    installed = true;
    // Forced, so every window gets its cursor applied, not only those whose cursor changed.
    publishCursorRects (true);
    return true;
}

int CursorSync::publishCursorRects (bool force)
{
    if (! switches.cursorRectsEnabled || ! onMessageThread())
        return 0;

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto screenPosition = mouseScreenPosition (source);
    auto* dragged = source.isDragging() ? source.getComponentUnderMouse() : nullptr;

    int updated = 0;
    std::set<juce::ComponentPeer*> seen;
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        // Windows without a native handle are skipped, and the sweep below drops them from the
        // record.
        if (peer == nullptr || peer->getNativeHandle() == nullptr)
            continue;
        seen.insert (peer);

        const auto cursor = systemCursorFor (wantedCursorIn (peer->getComponent(), screenPosition, dragged));
        auto entry = published.find (peer);
        if (! force && entry != published.end() && entry->second == cursor)
            continue;

        // A cursor without a system counterpart is recorded as empty and counted as an update, but
        // nothing is applied. For example, a window wanting a resize cursor records none.
        published[peer] = cursor;
        ++updated;
        if (cursor.has_value() && applyCursor)
            applyCursor (*peer, *cursor);
    }

    // Removes closed windows, so no pointer to a destroyed peer stays in published.
    for (auto it = published.begin(); it != published.end();)
        it = seen.count (it->first) > 0 ? std::next (it) : published.erase (it);
    return updated;
}

CursorSync::SystemCursor CursorSync::systemCursorFor (const juce::MouseCursor& cursor)
{
    for (auto type : { juce::MouseCursor::PointingHandCursor, juce::MouseCursor::IBeamCursor, juce::MouseCursor::NormalCursor })
        if (cursor == type)
            return type;
    return std::nullopt;
}

juce::MouseCursor CursorSync::wantedCursorIn (juce::Component& topLevel, juce::Point<int> screenPosition,
                                              juce::Component* draggedComponent)
{
    // The dragged component wins only inside its own window; other windows use hit-testing.
    if (draggedComponent != nullptr && (draggedComponent == &topLevel || topLevel.isParentOf (draggedComponent)))
        return cursorOf (*draggedComponent);

    const auto local = topLevel.getLocalPoint (nullptr, screenPosition);
    if (topLevel.contains (local))
        if (auto* under = topLevel.getComponentAt (local))
            return cursorOf (*under);

    return cursorOf (topLevel);
}

//==============================================================================
void resyncMainMouseCursorAfterStationaryLayoutChange()
{
    if (! onMessageThread())
        return;

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Shows the normal cursor, then sends a fake move so the framework recomputes the cursor of
    // whatever now lies under the resting mouse.
    source.showMouseCursor (juce::MouseCursor::NormalCursor);
    source.triggerFakeMove();
    CursorSync::resyncFromHitTest();

    // The layout may settle over the next message-loop turns; these act on whatever is under the
    // mouse when they run and hold nothing that could be gone by then.
    auto followUp = []
    {
        auto main = juce::Desktop::getInstance().getMainMouseSource();
        main.forceMouseCursorUpdate();
        main.triggerFakeMove();
        CursorSync::resyncFromHitTest();
    };
    DelayedCalls::after (1, followUp);
    DelayedCalls::after (40, followUp);
}
