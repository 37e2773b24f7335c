/*
 * Maps requested icon file names to embedded SVG or PNG resources and serves them as tinted
 * drawables or raster images, beside a small font cache. resourceNameFor checks a name against the
 * known-resource tables. createTintedDrawable parses the SVG and swaps artwork colours for the
 * tint, and loadSVGFromAssetsInternal rasterises that drawable at three times its base size. The
 * get methods memoise by name and tint ARGB: images fall back to a flat square on any failure,
 * while drawables return nullptr. artworkArea and drawArtwork always draw the SVG canvas, padding
 * included.
 */
#include "ui/look/IconCache.h"

#include "ui/look/EmbeddedResources.h"
#include "ui/look/Typography.h"

namespace
{
    // These are all the resource names resourceNameFor can return; a new embedded icon needs an
    // entry here, or its name maps to an empty string.
    const char* const knownSvgResources[] = {
        "chatview_bg_svg", "conversation_icon_svg", "edit_icon_svg", "edit_icon_white_svg", "input_bar_bg_svg",
        "plus_icon_svg", "regenerate_button_bg_svg", "regenerate_icon_svg", "send_button_svg", "settings_icon_svg",
        "sidebar_status_icon_svg", "thinking_icon_svg", "trash_icon_svg", "trash_icon_white_svg",
        "user_avatar_circle_svg", "sidebar_arrow_left_svg", "sidebar_arrow_right_svg", "sidebar_chat_selected_bg_svg",
        "sidebar_ai_avatar_svg", "conversations_separator_bottom_svg", "conversations_separator_top_svg",
        "chat_item_cutout_svg", "chat_action_bg_svg", "chat_action_cutout_svg", "chat_selector_svg",
        "about_row_bg_svg", "new_chat_icon_svg", "tone_haven_svg", "subtractor_background_svg", "subtractor_top_svg",
        "size_toggle_icon_svg", "minimize_right_svg", "minimize_up_svg", "expand_button_svg", "dark_theme_icon_svg",
        "light_theme_icon_svg", "light_switch_svg", "dark_switch_svg", "copy_svg", "text_edit_svg",
        "check_validation_svg", "attachment_svg", "audioupload_svg", "scroll_bottom_grey_svg", "scroll_bottom_white_svg"
    };

    const char* const knownPngResources[] = { "app_logo_final_png", "input_avatar_icon_png", "user_avatar_icon_png" };

    bool isKnownResource (const juce::String& resourceName)
    {
        for (auto* name : knownSvgResources)
            if (resourceName == name)
                return true;
        for (auto* name : knownPngResources)
            if (resourceName == name)
                return true;
        return false;
    }

    bool isTransparentBlack (juce::Colour c) { return c.getARGB() == 0; }

    juce::Image fallbackSquare (juce::Colour tint)
    {
        juce::Image image (juce::Image::ARGB, 24, 24, false);
        image.clear (image.getBounds(), isTransparentBlack (tint) ? juce::Colour (0xff808080) : tint);
        return image;
    }

    // Icons drawn smaller than their artwork's own size.
    juce::Point<int> baseSizeOverride (const juce::String& name)
    {
        // Keys are requested file names, not resource names. An empty point (x of 0) means no
        // override, which the caller tests with x > 0.
        if (name == "regenerate_icon.svg" || name == "conversation_icon.svg" || name == "copy.svg" || name == "text_edit.svg")
            return { 16, 16 };
        if (name == "trash_icon.svg" || name == "trash_icon_white.svg" || name == "edit_icon_white.svg")
            return { 14, 14 };
        if (name == "settings_icon.svg")
            return { 18, 18 };
        if (name == "user_avatar_circle.svg")
            return { 28, 28 };
        return {};
    }
}

IconCache::~IconCache()
{
    clearImageCache();
    clearFontCache();
    const juce::ScopedLock l (drawableLock);
    drawables.clear();
}

juce::Rectangle<float> IconCache::artworkArea (const juce::Drawable& drawable)
{
    // The ink bounds would crop the artwork's padding and, stretched, distort thin icons.
    if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&drawable))
        if (! composite->getContentArea().isEmpty())
            return composite->getContentArea();
    return drawable.getDrawableBounds();
}

void IconCache::drawArtwork (juce::Graphics& g, const juce::Drawable& drawable, juce::Rectangle<float> dest,
                             juce::RectanglePlacement placement, float opacity)
{
    auto area = artworkArea (drawable);
    // An empty canvas or destination would give a degenerate fitting transform, so nothing is
    // drawn.
    if (area.isEmpty() || dest.isEmpty())
        return;
    drawable.draw (g, opacity, placement.getTransformToFit (area, dest));
}

juce::String IconCache::resourceNameFor (const juce::String& requestedName)
{
    // Example: "copy.svg" becomes "copy_svg". The replacements are case-sensitive, so "Copy.SVG"
    // is left as it is and comes back empty; hyphens are removed, not turned into underscores.
    auto resource = requestedName.replace (".svg", "_svg").replace (".png", "_png").removeCharacters ("-");
    return isKnownResource (resource) ? resource : juce::String();
}

void IconCache::recolour (juce::Drawable& drawable, const juce::String& name, juce::Colour tint)
{
    if (isTransparentBlack (tint))
        return;

    // Only exact colour matches are swapped. Opaque black is replaced for every file, and the
    // branches below add the one or two further colours a particular file uses; for example,
    // "copy.svg" also has its 0xff5d5d5d fills tinted.
    drawable.replaceColour (juce::Colour (0xff000000), tint);

    if (name == "tone_haven.svg")
        drawable.replaceColour (juce::Colour (0xff334155), tint);
    else if (name == "expand_button.svg" || name == "minimize_right.svg" || name == "minimize_up.svg"
             || name == "attachment.svg" || name == "dark_switch.svg")
        drawable.replaceColour (juce::Colour (0xff374957), tint);
    else if (name == "light_switch.svg")
    {
        drawable.replaceColour (juce::Colour (0xff374957), tint);
        drawable.replaceColour (juce::Colour (0xffffffff), tint);
    }
    else if (name == "text_edit.svg" || name == "copy.svg")
        drawable.replaceColour (juce::Colour (0xff5d5d5d), tint);
    else if (name == "trash_icon.svg")
        drawable.replaceColour (juce::Colour (0xff3a1310), tint);
    else if (name == "conversation_icon.svg")
        drawable.replaceColour (juce::Colour (0xff0f172a), tint);
}

std::unique_ptr<juce::Drawable> IconCache::createTintedDrawable (const juce::String& name, juce::Colour tint)
{
    // A name that is not an .svg, or whose resource is unknown or not an SVG, yields nullptr
    // before any parsing.
    if (! name.endsWithIgnoreCase (".svg"))
        return nullptr;
    auto resource = resourceNameFor (name);
    if (resource.isEmpty() || ! resource.endsWith ("_svg"))
        return nullptr;

    auto text = EmbeddedResources::byResourceName (resource).asText();
    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return nullptr;
    auto drawable = juce::Drawable::createFromSVG (*xml);
    if (drawable == nullptr)
        return nullptr;

    recolour (*drawable, name, tint);
    return drawable;
}

juce::Image IconCache::loadSVGFromAssetsInternal (const juce::String& name, juce::Colour tint)
{
    // The fallback is built first so that every failure path below can return it.
    auto fallback = fallbackSquare (tint);
    auto resource = resourceNameFor (name);
    if (resource.isEmpty())
        return fallback;

    if (name.endsWithIgnoreCase (".svg"))
    {
        auto drawable = createTintedDrawable (name, tint);
        if (drawable == nullptr)
            return fallback;

        auto own = artworkArea (*drawable);
        // The base size is the canvas size, with 24 for any side below one unit, and the override
        // then wins. Example: a 24×24 "copy.svg" is forced to 16×16 and rasterised into a 48×48
        // image.
        int width = own.getWidth() < 1.0f ? 24 : (int) own.getWidth();
        int height = own.getHeight() < 1.0f ? 24 : (int) own.getHeight();
        if (auto forced = baseSizeOverride (name); forced.x > 0)
        {
            width = forced.x;
            height = forced.y;
        }

        // The image is cleared to transparent so that any canvas the artwork does not cover stays
        // see-through.
        juce::Image image (juce::Image::ARGB, width * 3, height * 3, true);
        {
            // Scoped so that the Graphics context is gone before the pixels are read back below.
            juce::Graphics g (image);
            drawArtwork (g, *drawable, { 0.0f, 0.0f, (float) width * 3.0f, (float) height * 3.0f },
                         juce::RectanglePlacement::stretchToFit);
        }

        // The check mark is a pure silhouette: every painted pixel takes the tint.
        if (name == "check_validation.svg" && ! isTransparentBlack (tint))
        {
            // Each pixel keeps its alpha, so anti-aliased edges stay soft while the colour becomes
            // the tint.
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (auto alpha = pixels.getPixelColour (x, y).getAlpha(); alpha != 0)
                        pixels.setPixelColour (x, y, tint.withAlpha (alpha));
        }
        return image;
    }

    if (name.endsWithIgnoreCase (".png"))
    {
        auto data = EmbeddedResources::byResourceName (resource);
        // PNGs are decoded as they are; the tint is not applied to them.
        auto image = juce::ImageFileFormat::loadFrom (data.bytes, (size_t) data.size);
        return image.isValid() ? image : fallback;
    }

    // Reached by a known resource requested without its .svg or .png extension, for example
    // "copy_svg" itself.
    return fallback;
}

juce::Image IconCache::getCachedImage (const juce::String& name, juce::Colour tint)
{
    // Keyed by name and exact ARGB, so the same icon in two tints is stored twice.
    ImageCacheKey key { name, tint.getARGB() };
    if (auto it = images.find (key); it != images.end())
        return it->second;
    // Fallback squares are stored too, so a missing icon is not retried until clearImageCache.
    return images.emplace (key, loadSVGFromAssetsInternal (name, tint)).first->second;
}

const juce::Drawable* IconCache::getCachedDrawable (const juce::String& name, juce::Colour tint)
{
    // The lock also covers creation, so two threads asking for the same key parse it only once.
    const juce::ScopedLock l (drawableLock);
    ImageCacheKey key { name, tint.getARGB() };
    if (auto it = drawables.find (key); it != drawables.end())
        return it->second.get();

    auto drawable = createTintedDrawable (name, tint);
    if (drawable == nullptr)
        return nullptr;
    // The map owns the drawable. Neither the map node nor the unique_ptr's target moves on later
    // inserts, so the returned pointer stays valid.
    return drawables.emplace (key, std::move (drawable)).first->second.get();
}

juce::Font IconCache::getCachedFont (float size, int styleFlags)
{
    const juce::ScopedLock l (fontLock);
    auto key = std::make_pair (size, styleFlags);
    if (auto it = fonts.find (key); it != fonts.end())
        return it->second;

    // Example: 2 gives italic, 1 bold, and 0 or 3 plain. The key keeps the raw value, so 0 and 3
    // are cached separately.
    const int flags = styleFlags == 2 ? juce::Font::italic : styleFlags == 1 ? juce::Font::bold : juce::Font::plain;
    auto font = makeFont (size, flags).withExtraKerningFactor (0.02f);
    return fonts.emplace (key, font).first->second;
}

void IconCache::clearImageCache()
{
    images.clear();
}

void IconCache::clearFontCache()
{
    const juce::ScopedLock l (fontLock);
    fonts.clear();
}
