#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A blurred snapshot of what lies under an overlay, for modal overlays to paint behind them.

    Threading: message thread only (it snapshots components). */
class CachedBlurredBackdrop
{
public:
    /** Snapshots the overlay's parent under the overlay (hiding the overlay meanwhile) and blurs it.
        Nothing is made without a parent or a size; the image is cleared when the overlay lies
        outside its parent. Unless force, an unchanged area and parent size reuse the image.
        snapshotScale is clamped to 0.15 ... 1; blurRadius is the Gaussian's sigma in snapshot pixels. */
    void refreshFrom (juce::Component& overlay, float snapshotScale, float blurRadius, bool force);

    const juce::Image& getImage() const noexcept { return image; }
    /** The parent's area the image was taken from, in the parent's coordinates. */
    juce::Rectangle<int> getArea() const noexcept { return area; }
    void clear();

    /** A separable Gaussian blur of an ARGB image in place; sigma in pixels. */
    static void gaussianBlur (juce::Image& argbImage, float sigma);

private:
    juce::Image image;
    juce::Rectangle<int> area, parentBounds;
};
