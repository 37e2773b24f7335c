#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class IconCache;

/** Draws one of an icon cache's drawables, tinted, centred and fitted within its bounds.
    Message thread only; the drawable belongs to the cache, which must outlive this. */
class SVGImageComponent final : public juce::Component
{
public:
    SVGImageComponent();

    /** A transparent-black colour keeps the artwork's own colours. */
    void setSVG (IconCache& icons, const juce::String& name, juce::Colour colour);
    const juce::String& getSVGName() const noexcept { return name; }
    /** Centred and fitted by default; separators stretch. */
    void setPlacement (juce::RectanglePlacement newPlacement) { placement = newPlacement; repaint(); }

    void paint (juce::Graphics& g) override;

private:
    const juce::Drawable* drawable = nullptr;
    juce::String name;
    juce::RectanglePlacement placement { juce::RectanglePlacement::centred };
};
