#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

/** The editor's caches of tinted icons, tinted drawables and fonts. Components ask by file name
    ("copy.svg") and tint; each (name, tint) is parsed, recoloured and rasterised once. A tint of
    transparent black means "keep the artwork's own colours".

    Threading: the image cache belongs to the message thread. getCachedDrawable and getCachedFont
    hold their own cache's lock for the whole look-up, so paint code on any thread may use them. */
class IconCache
{
public:
    struct ImageCacheKey
    {
        juce::String name;
        juce::uint32 argb = 0;

        bool operator< (const ImageCacheKey& other) const noexcept
        {
            if (name != other.name)
                return name < other.name;
            return argb < other.argb;
        }
    };

    IconCache() = default;
    ~IconCache();

    /** The tinted raster icon, made once per (name, tint); a square of the tint (grey without
        one) when the name maps to no icon. Rasterised at three times the icon's size. */
    juce::Image getCachedImage (const juce::String& name, juce::Colour tint);

    /** A new, uncached raster icon made by the rules of getCachedImage. */
    static juce::Image loadSVGFromAssetsInternal (const juce::String& name, juce::Colour tint);

    /** The tinted drawable, or nullptr for a name that is not a known SVG (nothing is stored then,
        so it is tried again next time). The pointer stays valid until the cache is destroyed. */
    const juce::Drawable* getCachedDrawable (const juce::String& name, juce::Colour tint);

    /** makeFont with flags 2 italic, 1 bold, anything else plain, and extra kerning 0.02. */
    juce::Font getCachedFont (float size, int styleFlags);

    /** A theme switch re-tints icons: drops the raster icons (drawables keep, their keys hold the tint). */
    void clearImageCache();
    void clearFontCache();

    int numCachedImages() const noexcept { return (int) images.size(); }

    /** The resource a requested file name maps to (".svg" → "_svg", ".png" → "_png", hyphens
        dropped), or empty when that is not an icon the caches know. */
    static juce::String resourceNameFor (const juce::String& requestedName);

    /** Turns opaque black, and the requested file's second artwork colour, into the tint. */
    static void recolour (juce::Drawable& drawable, const juce::String& requestedName, juce::Colour tint);

    /** The artwork's own canvas (its SVG view box), padding included; the ink bounds when the
        drawable has no canvas. */
    static juce::Rectangle<float> artworkArea (const juce::Drawable& drawable);

    /** Draws the whole canvas of the artwork into dest, so padding and proportions survive. */
    static void drawArtwork (juce::Graphics& g, const juce::Drawable& drawable, juce::Rectangle<float> dest,
                             juce::RectanglePlacement placement, float opacity = 1.0f);

    /** The parsed and recoloured SVG for a requested name, or nullptr. */
    static std::unique_ptr<juce::Drawable> createTintedDrawable (const juce::String& requestedName, juce::Colour tint);

private:
    std::map<ImageCacheKey, juce::Image> images;

    juce::CriticalSection drawableLock;
    std::map<ImageCacheKey, std::unique_ptr<juce::Drawable>> drawables;

    juce::CriticalSection fontLock;
    std::map<std::pair<float, int>, juce::Font> fonts;

    JUCE_DECLARE_NON_COPYABLE (IconCache)
};
