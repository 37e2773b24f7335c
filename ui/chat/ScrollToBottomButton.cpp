/*
 * Draws the round jump-to-bottom button and turns a clean click into onClick. paint builds the
 * tinted arrow lazily and rebuilds it only when the dark/light state differs from the one it was
 * built for. mouseUp fires only for a release inside the bounds with no drag.
 */
#include "ui/chat/ScrollToBottomButton.h"

#include "ui/look/IconCache.h"
#include "ui/look/Theme.h"

ScrollToBottomButton::ScrollToBottomButton()
{
    setName ("ScrollToBottomButton");
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ScrollToBottomButton::paint (juce::Graphics& g)
{
    const bool dark = ZozereDidadi::isDark();
    // iconTheme starts at -1, so the first paint always builds the icon; after that it is rebuilt
    // only on a theme flip.
    if (icon == nullptr || iconTheme != (dark ? 1 : 0))
    {
        iconTheme = dark ? 1 : 0;
        icon = IconCache::createTintedDrawable (dark ? "scroll_bottom_white.svg" : "scroll_bottom_grey.svg",
                                                juce::Colours::transparentBlack);
        if (icon != nullptr && ! dark)
            icon->replaceColour (juce::Colour (0xff374957), juce::Colour (0xff0f172a));
    }

    const auto r = getLocalBounds().toFloat();
    // Only the dark theme gets a filled disc, with a shadow copy drawn one pixel lower first.
    if (dark)
    {
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillEllipse (r.reduced (1.0f).translated (0.0f, 1.0f));
        g.setColour (juce::Colour (0xff1a2332));
        g.fillEllipse (r.reduced (1.0f));
    }
    if (icon != nullptr)
    {
        IconCache::drawArtwork (g, *icon, r, juce::RectanglePlacement::centred);
        // The light artwork is faint on its own; a second pass gives it the weight of the dark one.
        if (! dark)
            IconCache::drawArtwork (g, *icon, r, juce::RectanglePlacement::centred);
    }
}

void ScrollToBottomButton::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && ! e.mouseWasDraggedSinceMouseDown() && onClick != nullptr)
        onClick();
}
