/*
 * An editor look built on juce::LookAndFeel_V4. It takes label and text-button colours from the
 * ZozereDidadi palette and gives labels and text buttons fixed font sizes. It draws disabled label
 * text at half strength and rounded text-field backgrounds, except for fields whose own background
 * colour is transparent. IconButton instances get no button background, and scroll bars are drawn
 * as a vertical thumb with no track.
 */
#include "ui/editor/VuveraLookAndFeel.h"

#include "ui/look/IconButton.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

using Editor = TonehavenAudioProcessorEditor;

Editor::VuveraLookAndFeel::VuveraLookAndFeel()
{
    // setColour keeps the values given at call time, so later palette changes only show up after
    // another refreshColours call.
    refreshColours();
}

void Editor::VuveraLookAndFeel::refreshColours()
{
    setColour (juce::Label::textColourId, ZozereDidadi::textPrimary);
    setColour (juce::TextButton::textColourOffId, ZozereDidadi::textOnPrimary);
    setColour (juce::TextButton::buttonColourId, ZozereDidadi::primary);
    setColour (juce::TextButton::buttonOnColourId, ZozereDidadi::primaryDarker);
}

juce::Font Editor::VuveraLookAndFeel::getLabelFont (juce::Label&)
{
    return getVuveraFont (13.0f, juce::Font::plain);
}

juce::Font Editor::VuveraLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getVuveraFont (17.0f, juce::Font::plain);
}

void Editor::VuveraLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background goes first so the text lands on top; the outline is drawn last, over both.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is being edited, its text editor shows the text, so drawing it here as well
    // would show it twice.
    if (! label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (label.getFont());
        auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // The line limit is how many font-heights fit in the area, and never less than 1; for
        // example, a 40 px area with a 15 px font allows 2 lines.
        g.drawFittedText (label.getText(), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / label.getFont().getHeight())),
                          label.getMinimumHorizontalScale());
    }

    g.setColour (label.findColour (juce::Label::outlineColourId));
    g.drawRect (label.getLocalBounds());
}

void Editor::VuveraLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Fields that asked for a transparent background (the message input) get none.
    if (editor.findColour (juce::TextEditor::backgroundColourId).isTransparent())
        return;
    // Every other field gets the palette's input-bar colour with 10 px corners, and no outline,
    // since drawTextEditorOutline draws nothing.
    g.setColour (ZozereDidadi::inputBarBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 10.0f);
}

void Editor::VuveraLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& fill,
                                                      bool highlighted, bool down)
{
    // Buttons of type IconButton get no background at all; every other button gets the
    // LookAndFeel_V4 one.
    if (dynamic_cast<IconButton*> (&button) != nullptr)
        return;
    juce::LookAndFeel_V4::drawButtonBackground (g, button, fill, highlighted, down);
}

juce::Colour Editor::VuveraLookAndFeel::scrollThumbColour (bool dark, bool dragging, bool hovered)
{
    const auto base = dark ? juce::Colours::white : juce::Colours::black;
    // The thumb is stronger on dark themes and rises from idle to hover to drag; for example, dark
    // idle is alpha 96 and light dragging is 144.
    const int alpha = dragging ? (dark ? 176 : 144) : hovered ? (dark ? 144 : 112) : (dark ? 96 : 85);
    return base.withAlpha ((juce::uint8) alpha);
}

void Editor::VuveraLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                               bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    // Horizontal bars and zero-size thumbs draw nothing, and no track is drawn in any case.
    if (! vertical || thumbSize <= 0)
        return;

    // The thumb is inset 1 px on every side, and the radius of half its width rounds its ends
    // fully; an 8 px bar gives a 6 px thumb with radius 3.
    auto thumb = juce::Rectangle<int> (x, y + thumbStart, width, thumbSize).toFloat().reduced (1.0f);
    juce::ignoreUnused (height);
    g.setColour (scrollThumbColour (ZozereDidadi::isDark(), mouseDown, mouseOver));
    g.fillRoundedRectangle (thumb, thumb.getWidth() / 2.0f);
}
