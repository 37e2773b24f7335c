#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A viewport that scrolls only sideways: a wheel gesture that is mostly vertical goes to the
    parent, so the chat keeps scrolling when the pointer is over a wide table.

    Threading: message thread only. */
class HorizontalScrollViewport final : public juce::Viewport
{
public:
    HorizontalScrollViewport();

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
};
