#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Collects dirty rectangles of the editor. So far it never holds any; the render scheduling code
    fills it in. Message thread only. */
class OptimizedPaintManager
{
public:
    bool hasDirtyRegions() const noexcept { return false; }
    void paintOptimized (juce::Graphics&, juce::Component&) {}
};
