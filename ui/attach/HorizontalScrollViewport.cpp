/*
 * Sends mostly vertical wheel gestures to the parent and draws only a horizontal scroll-bar thumb.
 * It does this through a private look-and-feel that the destructor detaches.
 */
#include "ui/attach/HorizontalScrollViewport.h"

#include "ui/look/Theme.h"

HorizontalScrollViewport::HorizontalScrollViewport()
{
    // Vertical scrolling is off altogether. Horizontal scrolling stays allowed even while the bar
    // is hidden.
    setScrollBarsShown (false, true, false, true);
    getHorizontalScrollBar().setLookAndFeel (&thumbLookAndFeel);
}

HorizontalScrollViewport::~HorizontalScrollViewport()
{
    // Detaching before the member look-and-feel is destroyed stops the scroll bar from keeping a
    // pointer to it.
    getHorizontalScrollBar().setLookAndFeel (nullptr);
}

void HorizontalScrollViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Example: deltaY 0.3 with deltaX 0.1 goes to the parent, converted to its coordinates. A tie,
    // or a larger deltaX, scrolls here.
    if (std::abs (wheel.deltaY) > std::abs (wheel.deltaX))
    {
        if (auto* parent = getParentComponent())
            parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);
        return;
    }
    juce::Viewport::mouseWheelMove (e, wheel);
}

void HorizontalScrollViewport::ThumbLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width,
                                                                int height, bool vertical, int thumbStart, int thumbSize,
                                                                bool, bool)
{
    // Vertical bars and empty thumbs draw nothing, so the track stays transparent.
    if (vertical || thumbSize <= 0)
        return;
    const auto thumb = juce::Rectangle<int> (x + thumbStart, y, thumbSize, height).toFloat().reduced (1.0f);
    juce::ignoreUnused (width);
    // The dark theme's separator is close to its background: there the thumb is a light veil.
    g.setColour (ZozereDidadi::isDark() ? juce::Colours::white.withAlpha (0.35f) : ZozereDidadi::sidebarSeparator.darker (0.2f));
    g.fillRoundedRectangle (thumb, thumb.getHeight() / 2.0f);
}
