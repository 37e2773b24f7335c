/*
 * Tests IconCache, which maps requested file names to resource names and renders them as images or
 * drawables, tinted on request and cached per name and tint, and also hands out fonts. Each test
 * builds its own cache, so counts such as numCachedImages start from nothing. Pixel checks go
 * through countPixels, which sorts the nearly opaque pixels of an image into those close to a tint
 * and the rest.
 */
#include "ui/look/IconCache.h"
#include "ui/look/Typography.h"

#include <gtest/gtest.h>

namespace
{
    // red is the tint most tests pass; none, transparent black, is passed where a test wants the
    // artwork's own colours.
    const juce::Colour red (0xffff0000);
    const juce::Colour none = juce::Colours::transparentBlack;

    // opaque counts pixels with alpha of 200 or more, and every such pixel also lands in exactly
    // one of tinted or other, so tinted + other equals opaque.
    struct PixelCounts
    {
        int opaque = 0, tinted = 0, other = 0;
    };

    // Counts painted pixels whose colour (ignoring coverage) is the tint versus anything else.
    PixelCounts countPixels (const juce::Image& image, juce::Colour tint)
    {
        PixelCounts counts;
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                auto c = data.getPixelColour (x, y);
                // Antialiased edges below alpha 200 are skipped, so their blended colours never
                // count as other.
                if (c.getAlpha() < 200)
                    continue;
                ++counts.opaque;
                // Each channel must lie within 7 of the tint's. Against red (255, 0, 0), a pixel
                // of (250, 5, 3) counts as tinted, while (240, 0, 0) counts as other because 15 is
                // not below 8.
                const bool isTint = std::abs (c.getRed() - tint.getRed()) < 8 && std::abs (c.getGreen() - tint.getGreen()) < 8
                                    && std::abs (c.getBlue() - tint.getBlue()) < 8;
                ++(isTint ? counts.tinted : counts.other);
            }
        return counts;
    }
}

// A hyphen is removed and the dot becomes an underscore, so "audio-upload.svg" becomes
// "audioupload_svg". A name already in resource form, such as "copy_svg", is found as it stands.
TEST (IconCache, RequestedNamesMapToResourceNames)
{
    struct Case { const char* requested; const char* resource; };
    const Case cases[] = {
        { "copy.svg", "copy_svg" },
        { "audio-upload.svg", "audioupload_svg" },      // hyphens dropped
        { "app_logo_final.png", "app_logo_final_png" },
        { "sidebar-arrow-left.svg", "" },                // hyphens are not underscores
        { "image-icon.svg", "" },                        // in the table, but not one of the caches' icons
        { "copy_svg", "copy_svg" },                      // found, though it has no ending
        { "nothing.svg", "" },
        { "Copy.svg", "" },                              // case-sensitive
    };
    // The requested name goes into the failure message, so a failing row can be told apart from
    // the others.
    for (auto& c : cases)
        EXPECT_EQ (IconCache::resourceNameFor (c.requested), c.resource) << c.requested;
}

// A name the cache can't render still gives a 24×24 image painted in the tint, or in mid grey when
// the tint is transparent, and no drawable.
TEST (IconCache, UnknownNamesGiveATintedFallbackSquareAndNoDrawable)
{
    IconCache cache;
    struct Case { const char* name; juce::Colour tint; juce::Colour expected; };
    const Case cases[] = {
        { "nothing.svg", red, red },
        { "nothing.svg", none, juce::Colour (0xff808080) },
        { "sidebar-arrow-left.svg", red, red },
        { "copy_svg", red, red },
        { "copy.txt", red, red },
    };
    for (auto& c : cases)
    {
        auto image = cache.getCachedImage (c.name, c.tint);
        ASSERT_EQ (image.getWidth(), 24) << c.name;
        ASSERT_EQ (image.getHeight(), 24) << c.name;
        // The pixel at (3, 20) is compared as an exact colour including alpha, so the fallback
        // square is painted fully opaque.
        EXPECT_EQ (image.getPixelAt (3, 20), c.expected) << c.name;
        EXPECT_EQ (cache.getCachedDrawable (c.name, c.tint), nullptr) << c.name;
    }
}

// Each side is three times the icon's base size. copy.svg gives 48, so its base is 16, and the
// wordmark gives 510×144.
TEST (IconCache, IconsAreRenderedAtThreeTimesTheirBaseSize)
{
    struct Case { const char* name; int side; };
    const Case cases[] = {
        { "plus_icon.svg", 72 }, { "copy.svg", 48 }, { "conversation_icon.svg", 48 }, { "text_edit.svg", 48 },
        { "trash_icon.svg", 42 }, { "edit_icon_white.svg", 42 }, { "settings_icon.svg", 54 },
        { "user_avatar_circle.svg", 84 }, { "send_button.svg", 180 }, { "scroll_bottom_grey.svg", 96 },
    };
    IconCache cache;
    for (auto& c : cases)
    {
        auto image = cache.getCachedImage (c.name, red);
        EXPECT_EQ (image.getWidth(), c.side) << c.name;
        EXPECT_EQ (image.getHeight(), c.side) << c.name;
    }
    auto wordmark = cache.getCachedImage ("tone_haven.svg", red);
    EXPECT_EQ (wordmark.getWidth(), 510);
    EXPECT_EQ (wordmark.getHeight(), 144);
}

// With red as the tint, these icons must have no opaque pixel far from red. They must also have
// more than 20 opaque pixels, so a blank render can't pass.
TEST (IconCache, TintReplacesBlackAndTheNamedSecondColourOnly)
{
    IconCache cache;
    // Fully tintable artwork: black plus the file's named second colour.
    for (auto* name : { "plus_icon.svg", "tone_haven.svg", "expand_button.svg", "minimize_right.svg", "minimize_up.svg",
                        "attachment.svg", "dark_switch.svg", "light_switch.svg", "text_edit.svg", "copy.svg",
                        "trash_icon.svg", "conversation_icon.svg", "sidebar_arrow_left.svg" })
    {
        auto counts = countPixels (cache.getCachedImage (name, red), red);
        EXPECT_GT (counts.opaque, 20) << name;
        EXPECT_EQ (counts.other, 0) << name;
    }

    // The send button keeps its indigo disc; only its black arrow takes the tint.
    auto send = cache.getCachedImage ("send_button.svg", red);
    auto counts = countPixels (send, red);
    EXPECT_GT (counts.tinted, 100);
    // The disc outnumbering the arrow shows that the tint reached only part of the artwork. The
    // hue at (20, 90), on the disc, must stay within 0.03 of the reference hue.
    EXPECT_GT (counts.other, counts.tinted);
    EXPECT_NEAR (send.getPixelAt (20, 90).getHue(), juce::Colour (0xff4f46e5).getHue(), 0.03f);

    // Untinted artwork keeps its own colours.
    auto original = cache.getCachedImage ("tone_haven.svg", none);
    EXPECT_EQ (countPixels (original, red).tinted, 0);
}

// Unlike countPixels, this test checks every pixel with any coverage at all.
TEST (IconCache, CheckMarkTakesTheTintOnEveryPaintedPixel)
{
    IconCache cache;
    auto tint = juce::Colour (0xff22c55e);
    auto image = cache.getCachedImage ("check_validation.svg", tint);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int painted = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (auto c = data.getPixelColour (x, y); c.getAlpha() > 0)
            {
                ++painted;
                // Pixels are stored premultiplied, so faint ones round by a few steps.
                const int tolerance = c.getAlpha() == 255 ? 0 : 512 / c.getAlpha() + 1;
                // At alpha 255 the match must be exact. At alpha 128 the tolerance is 512 / 128 +
                // 1 = 5, so fainter pixels are allowed more drift. ASSERT stops at the first bad
                // pixel and reports its x,y.
                ASSERT_NEAR (c.getRed(), tint.getRed(), tolerance) << x << "," << y;
                ASSERT_NEAR (c.getGreen(), tint.getGreen(), tolerance) << x << "," << y;
                ASSERT_NEAR (c.getBlue(), tint.getBlue(), tolerance) << x << "," << y;
            }
    // Requiring more than 100 painted pixels keeps an empty image from passing the loop above.
    EXPECT_GT (painted, 100);
}

// The same pixel of the tinted and plain renders must match exactly, and no opaque pixel may be
// near red, so the tint has no effect on a PNG.
TEST (IconCache, PngResourcesComeBackUntinted)
{
    IconCache cache;
    auto tinted = cache.getCachedImage ("app_logo_final.png", red);
    auto plain = cache.getCachedImage ("app_logo_final.png", none);
    ASSERT_EQ (tinted.getWidth(), 168);
    EXPECT_EQ (tinted.getPixelAt (84, 10), plain.getPixelAt (84, 10));
    EXPECT_EQ (countPixels (tinted, red).tinted, 0);
}

// Shared pixel data means the second request returns the cached image and doesn't render again. A
// new tint makes a second entry. Drawables are compared by pointer, and a PNG has none.
TEST (IconCache, EntriesAreKeptPerNameAndTint)
{
    IconCache cache;
    auto a = cache.getCachedImage ("copy.svg", red);
    auto b = cache.getCachedImage ("copy.svg", red);
    auto c = cache.getCachedImage ("copy.svg", juce::Colours::blue);
    EXPECT_EQ (a.getPixelData(), b.getPixelData());
    EXPECT_NE (a.getPixelData(), c.getPixelData());
    EXPECT_EQ (cache.numCachedImages(), 2);

    auto* d1 = cache.getCachedDrawable ("copy.svg", red);
    ASSERT_NE (d1, nullptr);
    EXPECT_EQ (cache.getCachedDrawable ("copy.svg", red), d1);
    EXPECT_NE (cache.getCachedDrawable ("copy.svg", juce::Colours::blue), d1);
    EXPECT_EQ (cache.getCachedDrawable ("app_logo_final.png", red), nullptr);
}

// Clearing drops only rendered images. before still holds the old pixel data, so a new render has
// a different buffer, while the drawable pointer is unchanged.
TEST (IconCache, ClearingTheImageCacheReRendersButDrawablesStay)
{
    IconCache cache;
    auto before = cache.getCachedImage ("plus_icon.svg", red);
    auto* drawable = cache.getCachedDrawable ("plus_icon.svg", red);

    cache.clearImageCache();
    EXPECT_EQ (cache.numCachedImages(), 0);
    auto after = cache.getCachedImage ("plus_icon.svg", red);
    EXPECT_NE (after.getPixelData(), before.getPixelData());
    EXPECT_EQ (cache.getCachedDrawable ("plus_icon.svg", red), drawable);
}

// Flag 1 maps to bold and flag 2 to italic, but 3 and 7 come back plain. Every font gets an extra
// kerning factor of 0.02, and its typeface must match makeFont called with the mapped style.
TEST (IconCache, FontsMapStyleFlagsAndAddKerning)
{
    IconCache cache;
    struct Case { int flags; bool bold, italic; };
    const Case cases[] = { { 0, false, false }, { 1, true, false }, { 2, false, true }, { 3, false, false }, { 7, false, false } };
    for (auto& c : cases)
    {
        auto font = cache.getCachedFont (15.0f, c.flags);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.02f) << c.flags;
        EXPECT_EQ (font.getTypefacePtr(), makeFont (15.0f, (c.bold ? juce::Font::bold : 0) | (c.italic ? juce::Font::italic : 0))
                                              .getTypefacePtr()) << c.flags;
    }
}
