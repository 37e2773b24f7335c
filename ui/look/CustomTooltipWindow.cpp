/*
 * Draws the editor's tooltips through a private LookAndFeel that the window installs on itself.
 * JUCE asks that LookAndFeel for the bubble's bounds, which come from bubbleSizeFor and
 * placeBubble, and then asks it to paint the bubble. Sizing and drawing both lay the text out
 * through layoutTip, so the measured size and the drawn text agree. The colours are stored on the
 * LookAndFeel, so setColours changes them there and repaints.
 */
#include "ui/look/CustomTooltipWindow.h"

#include "ui/look/Typography.h"

#include <cmath>

namespace
{
    // Lays the tip out in Inter 12, with lines wrapped at 320 pixels. The colour does not affect
    // the size, so measuring can pass any colour.
    juce::TextLayout layoutTip (const juce::String& tip, juce::Colour colour)
    {
        juce::AttributedString text;
        text.setJustification (juce::Justification::topLeft);
        text.append (tip, getInterFont (12.0f, 400), colour);
        juce::TextLayout layout;
        layout.createLayout (text, 320.0f);
        return layout;
    }
}

class CustomTooltipWindow::TipLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    explicit TipLookAndFeel (CustomTooltipWindow& w) : window (w) {}

    juce::Rectangle<int> getTooltipBounds (const juce::String& tip, juce::Point<int> mouse, juce::Rectangle<int> parentArea) override
    {
        return placeBubble (mouse, bubbleSizeFor (tip), parentArea);
    }

    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override
    {
        // A tip under the pointer would flicker as the pointer crosses it.
        if (window.isMouseOver (true))
            return;
        auto bounds = juce::Rectangle<float> ((float) width, (float) height);
        g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
        g.fillRoundedRectangle (bounds, 6.0f);
        g.setColour (findColour (juce::TooltipWindow::outlineColourId));
        g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);
        // The 10 × 6 inset matches the 20 × 12 padding that bubbleSizeFor adds around the measured
        // text.
        layoutTip (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds.reduced (10.0f, 6.0f));
    }

private:
    CustomTooltipWindow& window;
};

CustomTooltipWindow::CustomTooltipWindow (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, delayMs), tipLookAndFeel (std::make_unique<TipLookAndFeel> (*this))
{
    setOpaque (false);
    setBufferedToImage (true);
    setLookAndFeel (tipLookAndFeel.get());
}

CustomTooltipWindow::~CustomTooltipWindow()
{
    // Detaches the LookAndFeel before the unique_ptr member destroys it, so the component never
    // refers to a deleted LookAndFeel.
    setLookAndFeel (nullptr);
}

juce::Rectangle<int> CustomTooltipWindow::bubbleSizeFor (const juce::String& tip)
{
    auto layout = layoutTip (tip, juce::Colours::black);
    // Rounding the layout's fractional size up keeps the last glyph inside the bubble. For
    // example, a 101.3 × 14.2 layout gives a 122 × 27 bubble.
    return { juce::roundToInt (std::ceil (layout.getWidth())) + 20, juce::roundToInt (std::ceil (layout.getHeight())) + 12 };
}

juce::Rectangle<int> CustomTooltipWindow::placeBubble (juce::Point<int> mouse, juce::Rectangle<int> bubble, juce::Rectangle<int> parentArea)
{
    // Example: with the mouse at (500, 100), a 200 × 40 bubble and a parent 600 wide, x starts at
    // 512. The right edge would be 712, which overshoots, so x becomes 400.
    auto placed = bubble.withPosition (mouse.x + 12, mouse.y);
    if (placed.getRight() > parentArea.getRight())
        placed.setX (parentArea.getRight() - placed.getWidth());
    if (placed.getBottom() > parentArea.getBottom())
        placed.setY (parentArea.getBottom() - placed.getHeight());
    // The final jmax keeps the left and top edges inside the parent. It wins over the right and
    // bottom clamps when the bubble is larger than the parent.
    return placed.withPosition (juce::jmax (parentArea.getX(), placed.getX()), juce::jmax (parentArea.getY(), placed.getY()));
}

void CustomTooltipWindow::setColours (juce::Colour background, juce::Colour text, juce::Colour outline)
{
    tipLookAndFeel->setColour (juce::TooltipWindow::backgroundColourId, background);
    tipLookAndFeel->setColour (juce::TooltipWindow::textColourId, text);
    tipLookAndFeel->setColour (juce::TooltipWindow::outlineColourId, outline);
    repaint();
}

