#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>
#include <vector>

class OptimizedPaintManager;

/** A scroll mode: between beginScrollMode() and endScrollMode(), repaints that components hand
    to deferRepaint() are held back and issued together, once per component, when scrolling ends.
    Modes do not nest: a second begin is ignored and one end closes the mode.

    Components are not owned; they are held by weak reference, so one deleted while deferred is
    simply skipped. Registered scroll-aware components are tracked only: nothing is sent to them.

    Threading: driven from the message thread (wheel events); one re-entrant lock guards both
    lists. Destruction ends scroll mode, issuing the repaints still held. */
class DecoupledScrollSystem
{
public:
    /** The paint manager is not owned and may be null. */
    explicit DecoupledScrollSystem (OptimizedPaintManager* paintManager);
    ~DecoupledScrollSystem();

    void beginScrollMode();
    /** Repaints every deferred component, in the order deferred, when the mode was on. */
    void endScrollMode();
    bool isInScrollMode() const noexcept { return inScrollMode.load(); }

    /** Holds a repaint of the component back until scrolling ends; outside scroll mode, or for
        null, nothing happens. A component deferred twice is repainted once. */
    void deferRepaint (juce::Component* component);
    /** Repaints every deferred component now, whatever the mode. */
    void processDeferredRepaints();
    size_t getDeferredRepaintCount() const;

    /** Counts a scroll event; each scroll mode that begins counts one too. */
    void recordScrollEvent() noexcept { ++scrollEventCount; }
    int getScrollEventCount() const noexcept { return scrollEventCount.load(); }

    void registerScrollAwareComponent (juce::Component* component);
    /** Also drops the component's deferred repaint. */
    void unregisterScrollAwareComponent (juce::Component* component);
    size_t getScrollAwareComponentCount() const;
    void notifyScrollAwareComponents (bool scrolling);

private:
    using Ref = juce::Component::SafePointer<juce::Component>;
    static bool contains (const std::vector<Ref>& list, const juce::Component* c);
    static void remove (std::vector<Ref>& list, const juce::Component* c);
    void repaintDeferred();

    OptimizedPaintManager* paintManager;
    std::atomic<bool> inScrollMode { false };
    std::atomic<int> scrollEventCount { 0 };
    mutable std::recursive_mutex lock;
    std::vector<Ref> deferredRepaints;
    std::vector<Ref> scrollAwareComponents;

    JUCE_DECLARE_NON_COPYABLE (DecoupledScrollSystem)
};
