#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The files a user message shows instead of text: one image, a grid of images or an audio chip,
    read from the attachment record the program wrote ("image://", "images://", "audio://"). The
    decoded images can be dropped while the bubble is off screen and read again when it returns.

    Threading: message thread only; images are decoded on the calling thread. */
class BubbleAttachments
{
public:
    /** Reads the files text names. Returns what the bubble shows instead when they cannot be read
        ("<name> is missing"); empty when they were read or text names no attachment. */
    juce::String bind (const juce::String& text);
    /** Forgets the images and the audio file; a pending release stays pending. */
    void clear();
    /** Drops the decoded images; takeRelease() then tells that they must be bound again. */
    void release();
    /** True once after a release that dropped images. */
    bool takeRelease() noexcept;

    bool isAudioChip() const noexcept { return audioChip; }
    const juce::String& getAudioFileName() const noexcept { return audioName; }
    /** The file name shortened to 16 characters of its stem, an ellipsis and its extension. */
    juce::String getAudioDisplayName() const;
    const std::vector<juce::Image>& getImages() const noexcept { return images; }

    /** The height the images take in a bubble whose content is contentWidth wide; 0 without images. */
    float getImagesHeight (float scale, float contentWidth) const;
    /** Where each image is drawn inside area: a single image whole, a grid in square cells;
        at the right for the user's own pictures, like their text. */
    std::vector<juce::Rectangle<float>> getImageCells (juce::Rectangle<float> area, bool isUser, float scale) const;
    /** The height of a grid of count images. */
    static float gridHeight (int count, float scale);

private:
    std::vector<juce::Image> images;
    juce::Point<int> singleImageSize;
    bool audioChip = false, released = false;
    juce::String audioName;
};
