#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws an image crisply at the display's pixel density: the image is resampled (by area
    averaging) to the exact physical size it is shown at, once per change of that size.
    Message thread only. */
class HiDPIImageComponent final : public juce::Component
{
public:
    HiDPIImageComponent();

    void setImage (const juce::Image& image);
    void setImage (const juce::Image& image, juce::RectanglePlacement placement);
    void setImagePlacement (juce::RectanglePlacement placement);
    const juce::Image& getImage() const noexcept { return source; }

    void paint (juce::Graphics& g) override;

    /** Each destination pixel is the mean of the source pixels it covers (partly covered ones
        weighted by their share). */
    static juce::Image resampleByAreaAverage (const juce::Image& source, int width, int height);

    /** Draws source stretched into dest, crisply: the pixels are first averaged down to dest's
        physical size and kept in scaled (redone only when that size or the source changes). */
    static void drawCrisp (juce::Graphics& g, const juce::Image& source, juce::Rectangle<float> dest, juce::Image& scaled);

private:
    juce::Image source, cached;
    juce::RectanglePlacement placement { juce::RectanglePlacement::centred };
};
