/*
 * Paints a round arrow button in layers: a faint shadow disc offset downward, a fill that darkens
 * slightly on hover and more when pressed, a thin rim, then a stroked chevron. The constructor
 * sets the name and tooltip from the direction. Direction 0 points left and any other value points
 * right.
 */
#include "trending/TrendingChevronButton.h"

#include "ui/look/Theme.h"

TrendingView::ChevronButton::ChevronButton (int d) : juce::Button (d == 0 ? "prev" : "next"), direction (d)
{
    setTooltip (d == 0 ? "Previous" : "Next");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TrendingView::ChevronButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool dark = ZozereDidadi::isDark();
    auto area = getLocalBounds().toFloat();
    // The circle fits the shorter side with a 1 px margin and sits 0.75 px above centre.
    const auto diameter = juce::jmin (area.getWidth(), area.getHeight()) - 2.0f;
    const auto r = diameter / 2.0f;
    const auto cx = area.getCentreX(), cy = area.getCentreY() - 0.75f;
    const auto circle = juce::Rectangle<float> (cx - r, cy - r, diameter, diameter);

    g.setColour (juce::Colours::black.withAlpha (dark ? 0.06f : 0.03f));
    g.fillEllipse (circle.translated (0.0f, 1.5f));

    auto fill = dark ? juce::Colour (0xff1f2937) : juce::Colours::white;
    if (down)
        fill = fill.darker (0.06f);
    else if (highlighted)
        fill = fill.darker (0.03f);
    g.setColour (fill);
    g.fillEllipse (circle);
    g.setColour (dark ? juce::Colour (0xff374151) : juce::Colour (0xffe5e7eb));
    g.drawEllipse (circle.reduced (0.5f), 1.0f);

    // Arm offsets scale with the radius. For example, r = 17 gives dx = 5.12 and dy = 6.72.
    const auto dx = 0.32f * (r - 1.0f), dy = 0.42f * (r - 1.0f);
    // The sign mirrors the shape. For next, the tip is at cx + 0.6 dx and the arms are at cx - 0.4
    // dx.
    const auto sign = direction == 0 ? -1.0f : 1.0f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - sign * 0.4f * dx, cy - dy);
    chevron.lineTo (cx + sign * 0.6f * dx, cy);
    chevron.lineTo (cx - sign * 0.4f * dx, cy + dy);
    g.setColour (dark ? juce::Colours::white : juce::Colour (0xff111827));
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
