#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class IconCache;

/** What the window paints behind its children: the page colour, the sidebar's rounded slab with
    its shadow and, unless minimised, the chat panel and input bar cards with their artwork. It is
    drawn once into an image at the display's pixel density and kept until the size, scale or
    theme changes.

    Threading: message thread only. */
class EditorBackground final
{
public:
    /** Looks up its artwork in icons, which must outlive the background. */
    explicit EditorBackground (IconCache& icons);

    /** Draws the window's background into area (the window's local bounds). */
    void paint (juce::Graphics& g, juce::Rectangle<int> area, float scale, bool minimised);
    /** The next paint redraws the image (after a theme switch or a change of mode). */
    void invalidate() noexcept { cacheValid = false; }

private:
    void render (juce::Graphics& g, int height, float scale, bool minimised) const;

    const juce::Drawable* inputBarArtwork = nullptr;
    const juce::Drawable* chatArtwork = nullptr;
    juce::Image cache;
    bool cacheValid = false;
    float cacheScale = 0.0f;
};
