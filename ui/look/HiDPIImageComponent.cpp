/*
 * Draws images sharply on high-density displays by averaging them down to the exact number of
 * physical pixels they cover, instead of leaving the scaling to the renderer. The component keeps
 * one resampled copy and redoes it when the physical size changes; setImage and setImagePlacement
 * discard the copy. drawCrisp offers the same behaviour to other painters, with the caller owning
 * the cache image.
 */
#include "ui/look/HiDPIImageComponent.h"

#include <cmath>
#include <vector>

HiDPIImageComponent::HiDPIImageComponent()
{
    setInterceptsMouseClicks (false, false);
}

void HiDPIImageComponent::setImage (const juce::Image& image)
{
    source = image;
    cached = {};
    repaint();
}

void HiDPIImageComponent::setImage (const juce::Image& image, juce::RectanglePlacement newPlacement)
{
    placement = newPlacement;
    setImage (image);
}

void HiDPIImageComponent::setImagePlacement (juce::RectanglePlacement newPlacement)
{
    placement = newPlacement;
    cached = {};
    repaint();
}

void HiDPIImageComponent::paint (juce::Graphics& g)
{
    if (! source.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto placed = placement.appliedTo (source.getBounds().toFloat(), getLocalBounds().toFloat());
    const float density = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The physical size is clamped to 1 ... 4096 pixels, so the cache never gets an empty or huge
    // image. For example, a 48 × 48 area at density 2 becomes 96 × 96.
    const int w = juce::jlimit (1, 4096, juce::roundToInt (placed.getWidth() * density));
    const int h = juce::jlimit (1, 4096, juce::roundToInt (placed.getHeight() * density));
    if (! cached.isValid() || cached.getWidth() != w || cached.getHeight() != h)
        cached = resampleByAreaAverage (source, w, h);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The cached copy already has the physical size, so drawing it into placed maps it close to
    // pixel for pixel.
    g.drawImage (cached, placed, juce::RectanglePlacement::stretchToFit);
}

juce::Image HiDPIImageComponent::resampleByAreaAverage (const juce::Image& image, int width, int height)
{
    // Converting to ARGB lets the loop read four bytes per pixel, whatever the source format.
    const auto src = image.convertedToFormat (juce::Image::ARGB);
    const int sw = src.getWidth(), sh = src.getHeight();
    juce::Image out (juce::Image::ARGB, width, height, true);
    if (sw == 0 || sh == 0)
        return out;

    // fx and fy are the number of source pixels per destination pixel; they fall below 1 when
    // enlarging.
    const double fx = (double) sw / width, fy = (double) sh / height;
    const juce::Image::BitmapData in (src, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        const double y0 = y * fy, y1 = y0 + fy;
        for (int x = 0; x < width; ++x)
        {
            const double x0 = x * fx, x1 = x0 + fx;
            double acc[4] = { 0, 0, 0, 0 }, total = 0;
            for (int sy = (int) y0; sy < juce::jmin (sh, (int) std::ceil (y1)); ++sy)
            {
                // The vertical overlap of source row sy with the span y0 ... y1, between 0 and 1.
                const double wy = juce::jmin (y1, sy + 1.0) - juce::jmax (y0, (double) sy);
                for (int sx = (int) x0; sx < juce::jmin (sw, (int) std::ceil (x1)); ++sx)
                {
                    // Example: scaling 10 pixels down to 4 gives fx = 2.5. Destination x = 1 spans
                    // 2.5 ... 5, so source pixel 2 weighs 0.5 and source pixels 3 and 4 weigh 1
                    // each, for a total of 2.5.
                    const double weight = wy * (juce::jmin (x1, sx + 1.0) - juce::jmax (x0, (double) sx));
                    const auto* p = in.getPixelPointer (sx, sy);
                    // Channels are averaged in their stored byte order, without any conversion.
                    for (int c = 0; c < 4; ++c)
                        acc[c] += p[c] * weight;
                    total += weight;
                }
            }
            auto* q = dst.getPixelPointer (x, y);
            for (int c = 0; c < 4; ++c)
                q[c] = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (total > 0 ? acc[c] / total : 0.0));
        }
    }
    return out;
}

void HiDPIImageComponent::drawCrisp (juce::Graphics& g, const juce::Image& source, juce::Rectangle<float> dest, juce::Image& scaled)
{
    if (! source.isValid() || dest.isEmpty())
        return;

    const float density = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::jlimit (1, 4096, juce::roundToInt (dest.getWidth() * density));
    const int h = juce::jlimit (1, 4096, juce::roundToInt (dest.getHeight() * density));
    // The scaled copy remembers its source through the image's properties.
    const auto sourceId = juce::String::toHexString ((juce::pointer_sized_int) source.getPixelData());
    if (! scaled.isValid() || scaled.getWidth() != w || scaled.getHeight() != h
        || scaled.getProperties()->getWithDefault ("source", {}).toString() != sourceId)
    {
        scaled = resampleByAreaAverage (source, w, h);
        // Tags the fresh copy so that later calls with the same source and size reuse it.
        scaled.getProperties()->set ("source", sourceId);
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (scaled, dest);
}
