/*
 * Declares a click-through hairline component that paints only a translucent fill.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A hairline between sidebar sections. */
class SidebarDividerComponent final : public juce::Component
{
public:
    SidebarDividerComponent() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override;
};
