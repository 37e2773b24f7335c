#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's tooltip: a rounded, buffered bubble in Inter 12, placed 12 pixels right of the
    mouse and kept inside the parent. Colours come from the TooltipWindow colour ids, which the
    editor sets for the theme. Message thread only. */
class CustomTooltipWindow final : public juce::TooltipWindow
{
public:
    CustomTooltipWindow (juce::Component* parent, int delayMs);
    ~CustomTooltipWindow() override;

    /** Size of the bubble for a tip: the text laid out at most 320 wide, plus 20 × 12. */
    static juce::Rectangle<int> bubbleSizeFor (const juce::String& tip);
    /** Where the bubble goes for a mouse position, clamped into parentArea. */
    static juce::Rectangle<int> placeBubble (juce::Point<int> mouse, juce::Rectangle<int> bubble, juce::Rectangle<int> parentArea);

    /** Colours of the bubble, set by the editor for the theme. */
    void setColours (juce::Colour background, juce::Colour text, juce::Colour outline);

private:
    class TipLookAndFeel;
    std::unique_ptr<TipLookAndFeel> tipLookAndFeel;
};
