#pragma once

#include "ui/look/CachedBlurredBackdrop.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the chat panel shows while files are dragged over the window: a blurred, veiled copy of
    the panel with the upload picture, "Add anything" and a line saying what a drop does.

    Threading: message thread only. */
class DropOverlay final : public juce::Component
{
public:
    DropOverlay();
    ~DropOverlay() override;

    /** Takes a new blurred copy of what lies under the overlay. */
    void refreshBackdrop();
    /** Forgets the themed drawings (made again, in the new colours, at the next paint). */
    void themeChanged();

    void paint (juce::Graphics& g) override;

    static constexpr const char* titleText = "Add anything";
    static constexpr const char* lineText = "Drop any file here to add it to the conversation";

private:
    const juce::Drawable* pictureForTheme();

    CachedBlurredBackdrop backdrop;
    std::unique_ptr<juce::Drawable> lightPicture, darkPicture;
};
