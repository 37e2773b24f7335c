#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A viewport that scrolls only sideways: a wheel gesture that is mostly vertical goes to the
    parent, so the chat keeps scrolling when the pointer is over a wide table. Its thin scroll-bar
    thumb is drawn on a transparent track.

    Threading: message thread only. */
class HorizontalScrollViewport final : public juce::Viewport
{
public:
    HorizontalScrollViewport();
    ~HorizontalScrollViewport() override;

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    /** Draws the horizontal thumb (the window's look draws vertical ones only). */
    class ThumbLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical,
                            int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    };

    ThumbLookAndFeel thumbLookAndFeel;
};
