/*
 * Holds back component repaints while a scroll mode is on and issues each one once when the mode
 * ends. An atomic flag marks the mode: beginScrollMode sets it, deferRepaint queues only while it
 * is set, and endScrollMode clears it and flushes the queue. Both lists hold SafePointers under
 * one recursive mutex, so a deleted component reads as null and is skipped. The scroll-aware list
 * exists so that unregistering can also drop a pending repaint.
 */
#include "ui/render/DecoupledScrollSystem.h"

#include <algorithm>

using Lock = std::lock_guard<std::recursive_mutex>;

DecoupledScrollSystem::DecoupledScrollSystem (OptimizedPaintManager* manager) : paintManager (manager)
{
    juce::ignoreUnused (paintManager);
}

DecoupledScrollSystem::~DecoupledScrollSystem()
{
    // If the object dies inside scroll mode, the held repaints are flushed here; after an explicit
    // end nothing happens.
    endScrollMode();
}

void DecoupledScrollSystem::beginScrollMode()
{
    // exchange returns the old value, so a begin while already scrolling neither counts an event
    // nor resets anything.
    if (! inScrollMode.exchange (true))
        ++scrollEventCount;
}

void DecoupledScrollSystem::endScrollMode()
{
    // A second end finds the flag already false and repaints nothing.
    if (inScrollMode.exchange (false))
        repaintDeferred();
}

void DecoupledScrollSystem::deferRepaint (juce::Component* component)
{
    if (component == nullptr || ! inScrollMode)
        return;
    Lock guard (lock);
    // Linear search; a repeated component keeps its first position, so repaints follow
    // first-deferral order.
    if (! contains (deferredRepaints, component))
        deferredRepaints.emplace_back (component);
}

void DecoupledScrollSystem::processDeferredRepaints()
{
    repaintDeferred();
}

void DecoupledScrollSystem::repaintDeferred()
{
    Lock guard (lock);
    // A repaint can run code that defers again; issue from a copy and keep what arrives meanwhile.
    auto pending = std::move (deferredRepaints);
    deferredRepaints.clear();
    for (auto& c : pending)
        if (c != nullptr)
            c->repaint();
}

size_t DecoupledScrollSystem::getDeferredRepaintCount() const
{
    Lock guard (lock);
    return deferredRepaints.size();
}

void DecoupledScrollSystem::registerScrollAwareComponent (juce::Component* component)
{
    if (component == nullptr)
        return;
    Lock guard (lock);
    if (! contains (scrollAwareComponents, component))
        scrollAwareComponents.emplace_back (component);
}

void DecoupledScrollSystem::unregisterScrollAwareComponent (juce::Component* component)
{
    if (component == nullptr)
        return;
    Lock guard (lock);
    remove (scrollAwareComponents, component);
    remove (deferredRepaints, component);
}

size_t DecoupledScrollSystem::getScrollAwareComponentCount() const
{
    Lock guard (lock);
    // Entries of deleted components stay in the list until a remove sweep, so only the live ones
    // are counted.
    return (size_t) std::count_if (scrollAwareComponents.begin(), scrollAwareComponents.end(),
                                   [] (const Ref& c) { return c != nullptr; });
}

void DecoupledScrollSystem::notifyScrollAwareComponents (bool)
{
    // Registered components have no interface to be told through; registration only lets
    // unregistering drop their held-back repaint.
}

bool DecoupledScrollSystem::contains (const std::vector<Ref>& list, const juce::Component* c)
{
    return std::any_of (list.begin(), list.end(), [c] (const Ref& r) { return r.getComponent() == c; });
}

void DecoupledScrollSystem::remove (std::vector<Ref>& list, const juce::Component* c)
{
    // Every removal also sweeps out dangling entries.
    list.erase (std::remove_if (list.begin(), list.end(), [c] (const Ref& r) { return r.getComponent() == c || r == nullptr; }),
                list.end());
}
