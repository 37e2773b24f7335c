/*
 * Paints a pill-shaped button with an icon and a fixed label, scaled from the button's width. The
 * background artwork comes from the icon cache; when the cache returns nothing, a white pill with
 * a primary-coloured outline is drawn in its place. The icon and the label are centred together as
 * one group.
 */
#include "ui/bubble/RegenerateButtonComponent.h"

#include "ui/look/HiDPIImageComponent.h"
#include "ui/look/IconCache.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

RegenerateButtonComponent::RegenerateButtonComponent (IconCache& iconCache)
    : juce::Button ("Regenerate"), icons (iconCache)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void RegenerateButtonComponent::paintButton (juce::Graphics& g, bool, bool)
{
    auto bounds = getLocalBounds().toFloat();
    if (auto* background = icons.getCachedDrawable ("regenerate_button_bg.svg", juce::Colours::transparentBlack))
        IconCache::drawArtwork (g, *background, bounds, juce::RectanglePlacement::stretchToFit);
    else
    {
        const float radius = bounds.getHeight() / 2.0f;
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (bounds.reduced (1.0f), radius);
        g.setColour (ZozereDidadi::primary.withAlpha (0.7f));
        g.drawRoundedRectangle (bounds.reduced (1.0f), radius, 2.0f);
    }

    // u scales measurements taken from a 218-wide design. The font never drops below 10, and the
    // group's left edge stays at least 12 units in when the label is too wide to centre.
    const float u = bounds.getWidth() / 218.0f;
    const auto labelText = juce::String::fromUTF8 (label);
    const auto font = getInterFont (juce::jmax (16.0f * u, 10.0f), 100);
    const float iconSize = 16.0f * u, gap = 14.0f * u;
    const float textWidth = font.getStringWidthFloat (labelText);
    const float groupWidth = iconSize + gap + textWidth;
    const float left = juce::jmax (12.0f * u, (bounds.getWidth() - groupWidth) / 2.0f);

    auto icon = icons.getCachedImage ("regenerate_icon.svg", ZozereDidadi::primary);
    HiDPIImageComponent::drawCrisp (g, icon, { left, bounds.getCentreY() - iconSize / 2.0f, iconSize, iconSize }, scaledIcon);

    g.setColour (ZozereDidadi::primary);
    g.setFont (font);
    // Two extra pixels of width stop the measured label from being clipped at its right edge.
    g.drawText (labelText, juce::Rectangle<float> (left + iconSize + gap, 0.0f, textWidth + 2.0f, bounds.getHeight()),
                juce::Justification::centredLeft, false);
}
