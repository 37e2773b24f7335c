#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TonehavenAudioProcessorEditor;

/** Draws one of the editor's cached drawables, tinted, centred and fitted within its bounds.
    Message thread only; the drawable belongs to the editor's cache. */
class SVGImageComponent final : public juce::Component
{
public:
    SVGImageComponent();

    /** A transparent-black colour keeps the artwork's own colours. */
    void setSVG (TonehavenAudioProcessorEditor& editor, const juce::String& name, juce::Colour colour);
    const juce::String& getSVGName() const noexcept { return name; }
    /** Centred and fitted by default; separators stretch. */
    void setPlacement (juce::RectanglePlacement newPlacement) { placement = newPlacement; repaint(); }

    void paint (juce::Graphics& g) override;

private:
    const juce::Drawable* drawable = nullptr;
    juce::String name;
    juce::RectanglePlacement placement { juce::RectanglePlacement::centred };
};
