/*
 * Shows only a horizontal scrollbar with a visible thumb, and hands mostly vertical wheel gestures
 * to the parent.
 */
#include "ui/HorizontalScrollViewport.h"

#include "ui/Theme.h"

HorizontalScrollViewport::HorizontalScrollViewport()
{
    setScrollBarsShown (false, true, false, true);
    auto& bar = getHorizontalScrollBar();
    bar.setColour (juce::ScrollBar::thumbColourId, ZozereDidadi::sidebarSeparator.darker (0.2f));
    bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
}

void HorizontalScrollViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A tie stays with the viewport. The forwarded event is converted into the parent's
    // coordinates.
    if (std::abs (wheel.deltaY) > std::abs (wheel.deltaX))
    {
        if (auto* parent = getParentComponent())
            parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);
        return;
    }
    juce::Viewport::mouseWheelMove (e, wheel);
}
