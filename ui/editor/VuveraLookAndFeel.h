#pragma once

#include "ui/editor/PluginEditor.h"

/** The editor's look-and-feel: palette colours for labels and text buttons, Inter-based fonts,
    rounded input backgrounds, and thin scroll-bar thumbs without a track. Message thread only. */
class TonehavenAudioProcessorEditor::VuveraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VuveraLookAndFeel();

    /** Re-reads the palette after a theme switch. */
    void refreshColours();

    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                        bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;

    /** The thumb colour for a theme and interaction state. */
    static juce::Colour scrollThumbColour (bool dark, bool dragging, bool hovered);
};
