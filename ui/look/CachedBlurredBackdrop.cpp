/*
 * Keeps a blurred snapshot of what lies beneath an overlay inside its parent. refreshFrom takes
 * the snapshot with the overlay hidden, blurs it with gaussianBlur, and records the area and the
 * parent's bounds. It reuses the cached image while both are unchanged, unless forced. clear drops
 * all three, so the next refresh rebuilds.
 */
#include "ui/look/CachedBlurredBackdrop.h"

#include <cmath>
#include <vector>

void CachedBlurredBackdrop::clear()
{
    image = {};
    area = {};
    parentBounds = {};
}

void CachedBlurredBackdrop::refreshFrom (juce::Component& overlay, float snapshotScale, float blurRadius, bool force)
{
    auto* parent = overlay.getParentComponent();
    // With no parent or an empty overlay, the cached image is left as it is.
    if (parent == nullptr || overlay.getWidth() <= 0 || overlay.getHeight() <= 0)
        return;

    // Only the part of the overlay inside the parent can be captured; the overlay's bounds are in
    // the parent's coordinates.
    const auto newArea = overlay.getBounds().getIntersection (parent->getLocalBounds());
    if (newArea.isEmpty())
    {
        clear();
        return;
    }

    // A cache hit needs a valid image, the same area and the same parent bounds, so moving or
    // resizing the parent forces a new snapshot.
    if (! force && image.isValid() && newArea == area && parent->getBounds() == parentBounds)
        return;

    // The scale is clamped to 0.15..1; a lower scale gives a smaller image and so less blur work.
    const float scale = juce::jlimit (0.15f, 1.0f, snapshotScale);
    const bool wasVisible = overlay.isVisible();
    // The overlay is hidden during the snapshot so it does not appear in its own backdrop, then
    // restored to its earlier visibility.
    overlay.setVisible (false);
    auto snapshot = parent->createComponentSnapshot (newArea, true, scale);
    overlay.setVisible (wasVisible);

    // Converted to ARGB so that gaussianBlur can treat every pixel as four bytes.
    image = snapshot.convertedToFormat (juce::Image::ARGB);
    gaussianBlur (image, blurRadius);
    area = newArea;
    parentBounds = parent->getBounds();
}

void CachedBlurredBackdrop::gaussianBlur (juce::Image& img, float sigma)
{
    if (! img.isValid() || sigma <= 0.0f)
        return;

    // The kernel reaches 2.5 sigma and at least 1. Example: sigma 4 gives a radius of 10 and 21
    // weights.
    const int radius = juce::jmax (1, (int) std::ceil (sigma * 2.5f));
    std::vector<float> weights ((size_t) (2 * radius + 1));
    float total = 0.0f;
    for (int i = -radius; i <= radius; ++i)
        total += weights[(size_t) (i + radius)] = std::exp (-(float) (i * i) / (2.0f * sigma * sigma));
    for (auto& w : weights)
        w /= total;

    const int width = img.getWidth(), height = img.getHeight();
    // Float buffers carry values between the two passes without rounding to bytes in between.
    std::vector<float> buffer ((size_t) (width * height * 4)), temp (buffer.size());

    {
        juce::Image::BitmapData data (img, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // Premultiplied channels, so that transparent edges do not bleed dark fringes.
                auto* p = data.getPixelPointer (x, y);
                auto* out = &buffer[(size_t) ((y * width + x) * 4)];
                for (int c = 0; c < 4; ++c)
                    out[c] = p[c];
            }
    }

    // A separable blur: a horizontal pass followed by a vertical one gives a 2D Gaussian for the
    // cost of two 1D passes. Samples beyond an edge clamp to the border pixel.
    auto pass = [&] (const std::vector<float>& src, std::vector<float>& dst, bool horizontal)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                float acc[4] = { 0, 0, 0, 0 };
                for (int k = -radius; k <= radius; ++k)
                {
                    const int sx = horizontal ? juce::jlimit (0, width - 1, x + k) : x;
                    const int sy = horizontal ? y : juce::jlimit (0, height - 1, y + k);
                    const float w = weights[(size_t) (k + radius)];
                    const auto* s = &src[(size_t) ((sy * width + sx) * 4)];
                    for (int c = 0; c < 4; ++c)
                        acc[c] += s[c] * w;
                }
                auto* d = &dst[(size_t) ((y * width + x) * 4)];
                for (int c = 0; c < 4; ++c)
                    d[c] = acc[c];
            }
    };
    pass (buffer, temp, true);
    // After both passes the result is back in buffer.
    pass (temp, buffer, false);

    juce::Image::BitmapData data (img, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* p = data.getPixelPointer (x, y);
            const auto* in = &buffer[(size_t) ((y * width + x) * 4)];
            for (int c = 0; c < 4; ++c)
                p[c] = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (in[c]));
        }
}
