/*
 * Paints the pill-shaped button, with its font sized by ChatViewRules::showMoreTextSize at the
 * current scale. It calls onClick on a release inside it with no drag; mouse enter and exit
 * repaint, so the fill and text colour follow isMouseOver.
 */
#include "ui/chat/ShowMoreButton.h"

#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/chat/ChatViewRules.h"

ShowMoreButton::ShowMoreButton()
{
    setName ("ShowMoreButton");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ShowMoreButton::setScale (float newScale)
{
    scale = newScale;
    repaint();
}

juce::Font ShowMoreButton::font() const
{
    return getInterFont (ChatViewRules::showMoreTextSize (scale), 500);
}

int ShowMoreButton::getTextWidth() const
{
    // Measures with the same font paint uses, so a width taken from here matches the drawn text.
    return juce::roundToInt (font().getStringWidthFloat (text));
}

void ShowMoreButton::paint (juce::Graphics& g)
{
    const bool over = isMouseOver (true);
    const auto r = getLocalBounds().toFloat();
    g.setColour (ZozereDidadi::textSecondary.withAlpha (over ? 0.18f : 0.12f));
    // A corner radius of half the height makes both ends fully round.
    g.fillRoundedRectangle (r, r.getHeight() * 0.5f);
    g.setColour (over ? ZozereDidadi::textPrimary : ZozereDidadi::textSecondary);
    g.setFont (font());
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void ShowMoreButton::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && ! e.mouseWasDraggedSinceMouseDown() && onClick != nullptr)
        onClick();
}
