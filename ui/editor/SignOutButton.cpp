/*
 * Paints the sign-out icon: a bracket open to the right with an arrow leaving it. Both are stroked
 * in a square centred in the button's bounds, in a colour chosen by the button's state.
 */
#include "ui/editor/SignOutButton.h"

SignOutButton::SignOutButton() : juce::Button ("SignOut")
{
    setTooltip ("Sign out");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SignOutButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto area = getLocalBounds().toFloat().reduced (2.0f);
    const float d = juce::jmin (area.getWidth(), area.getHeight());
    area = area.withSizeKeepingCentre (d, d);
    // The stroke is 8.5% of the side, at least 1.2; a side of 20 gives 1.7. Insetting by half the
    // stroke keeps the lines inside the square.
    const float stroke = juce::jmax (0.085f * d, 1.2f);
    const float inset = stroke / 2.0f;

    juce::Path bracket;
    const float bracketRight = area.getX() + 0.55f * d;
    bracket.startNewSubPath (bracketRight, area.getY() + inset);
    bracket.lineTo (area.getX() + inset, area.getY() + inset);
    bracket.lineTo (area.getX() + inset, area.getBottom() - inset);
    bracket.lineTo (bracketRight, area.getBottom() - inset);

    juce::Path arrow;
    const float cy = area.getCentreY(), head = 0.22f * d, tip = area.getRight() - inset;
    // The arrow's shaft starts inside the bracket and runs to the right edge, where two strokes of
    // length head form the tip.
    arrow.startNewSubPath (area.getX() + 0.32f * d, cy);
    arrow.lineTo (tip, cy);
    arrow.startNewSubPath (tip - head, cy - head);
    arrow.lineTo (tip, cy);
    arrow.lineTo (tip - head, cy + head);

    // The pressed colour wins over the hover colour, which wins over the idle colour.
    g.setColour (down ? juce::Colour (0xffd0342c) : highlighted ? juce::Colour (0xffd97757) : juce::Colour (0xff8e99a4));
    const juce::PathStrokeType style (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.strokePath (bracket, style);
    g.strokePath (arrow, style);
}
