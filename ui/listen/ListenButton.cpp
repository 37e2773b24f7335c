/*
 * Draws the Listen button in a square centred in its bounds: a stop square on a red disc while
 * listening, otherwise five stroked bars in iconColour. The setters store their state, update the
 * tooltip where needed and repaint; paintButton only reads that state.
 */
#include "ui/listen/ListenButton.h"

ListenButton::ListenButton() : juce::Button ("Listen")
{
    setTooltip ("Listen to the mix playing through Tonehaven");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ListenButton::setListening (bool shouldShowListening)
{
    listening = shouldShowListening;
    setTooltip (listening ? "Stop listening and attach what was heard" : "Listen to the mix playing through Tonehaven");
    repaint();
}

void ListenButton::setIconColour (juce::Colour colour)
{
    iconColour = colour;
    repaint();
}

void ListenButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    // The side is the shorter edge, so the drawing stays square whatever the button's shape.
    const auto side = juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto box = juce::Rectangle<float> (side, side).withCentre (bounds.getCentre());
    // Disabled overrides press and hover; pressed is drawn dimmer than hovered.
    const float alpha = isEnabled() ? (down ? 0.7f : (highlighted ? 0.85f : 1.0f)) : 0.35f;

    if (listening)
    {
        g.setColour (juce::Colour (0xffe5484d).withMultipliedAlpha (alpha));
        g.fillEllipse (box.reduced (side * 0.1f));
        g.setColour (juce::Colours::white.withMultipliedAlpha (alpha));
        // The stop square is 28% of the side, with corners of 4%.
        g.fillRoundedRectangle (juce::Rectangle<float> (side * 0.28f, side * 0.28f).withCentre (box.getCentre()), side * 0.04f);
        return;
    }

    // Five bars of a waveform, the shape the window uses for audio.
    const float heights[] = { 0.3f, 0.62f, 0.9f, 0.55f, 0.3f };
    // The stroke never goes below 1.5 pixels, so the bars stay visible on small buttons.
    const auto stroke = juce::jmax (1.5f, side * 0.075f);
    const auto step = side * 0.15f;
    // Starting two steps left of centre puts the middle one of the five bars on the centre.
    auto x = box.getCentreX() - 2.0f * step;
    juce::Path bars;
    for (auto h : heights)
    {
        // Each bar spans h times 0.8 of the side, centred vertically. Example: side 20 and h 0.9
        // give a half of 7.2, so the bar is 14.4 long.
        const auto half = h * side * 0.5f * 0.8f;
        bars.startNewSubPath (x, box.getCentreY() - half);
        bars.lineTo (x, box.getCentreY() + half);
        x += step;
    }
    g.setColour (iconColour.withMultipliedAlpha (alpha));
    g.strokePath (bars, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
