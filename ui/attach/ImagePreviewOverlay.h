#pragma once

#include "ui/look/Fade.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A picture shown large over the whole window (an attached image, or the picture of a mix);
    a click anywhere fades it away.

    Threading: message thread only. */
class ImagePreviewOverlay final : public juce::Component
{
public:
    ImagePreviewOverlay();
    ~ImagePreviewOverlay() override;

    /** Shows the image over the parent, fading in over 120 ms. */
    void show (const juce::Image& image);
    /** Fades out over 120 ms, then hides. */
    void hide();

    const juce::Image& getImage() const noexcept { return image; }
    /** Where the picture is drawn. */
    juce::Rectangle<float> getPictureBounds() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    juce::Image image;
    std::unique_ptr<fade::Animator> fader;
};
