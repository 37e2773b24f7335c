/*
 * Turns the manifest's JSON into a TrendingManifest and builds the fallback list of picks. Parsing
 * is lenient: a field of the wrong type becomes empty or zero and an unusable element is skipped.
 * Only a root that is not an object, or a list with no usable item, yields nothing.
 */
#include "trending/TrendingManifest.h"

#include <cmath>

#include "base/JsonText.h"
#include "service/ServiceEndpoints.h"

namespace
{
    juce::String stringField (const juce::var& object, const char* name)
    {
        const auto& value = object[name];
        // A non-string value gives an empty string. For example, a numeric id becomes empty and
        // its item is dropped.
        return value.isString() ? value.toString() : juce::String();
    }

    int intField (const juce::var& object, const char* name)
    {
        const auto& value = object[name];
        // Whole numbers convert directly. A double is clamped to the int range and then truncated,
        // so 3.9 gives 3, 1e12 gives 2147483647, and NaN or infinity gives 0.
        if (value.isInt() || value.isInt64())
            return (int) value;
        if (value.isDouble())
        {
            const auto d = (double) value;
            return std::isfinite (d) ? (int) juce::jlimit (-2147483648.0, 2147483647.0, d) : 0;
        }
        return 0;
    }
}

TrendingManager::Category TrendingManifest::categoryFromText (const juce::String& text)
{
    // For example, " Technique " gives Technique, while "techniques" or an empty string gives
    // Tool.
    return text.trim().toLowerCase() == "technique" ? TrendingManager::Category::Technique
                                                    : TrendingManager::Category::Tool;
}

std::optional<TrendingManifest> TrendingManifest::parse (const juce::String& text)
{
    const auto root = JsonText::parse (text);
    // (an array counts as an object to juce::var)
    if (root.getDynamicObject() == nullptr)
        return std::nullopt;

    TrendingManifest manifest;
    manifest.version = intField (root, "version");
    manifest.validFrom = stringField (root, "valid_from");

    if (auto* elements = root["items"].getArray())
    {
        // Only the first six elements are looked at, and skipped elements count toward that limit.
        // Six bad elements followed by a good one therefore yield nothing.
        const int count = juce::jmin (elements->size(), maxItems);
        for (int i = 0; i < count; ++i)
        {
            const auto& element = elements->getReference (i);
            if (element.getDynamicObject() == nullptr)
                continue;

            TrendingManager::Item item;
            item.id = stringField (element, "id");
            item.title = stringField (element, "title");
            // id and title are required; the blurb and both addresses may be empty.
            if (item.id.isEmpty() || item.title.isEmpty())
                continue;
            item.blurb = stringField (element, "blurb");
            item.imageUrl = stringField (element, "image_url");
            item.clickUrl = stringField (element, "click_url");
            // A category that is not a string goes through toString. For example, a number 1
            // becomes "1", which gives Tool.
            item.category = element.hasProperty ("category") ? categoryFromText (element["category"].toString())
                                                              : TrendingManager::Category::Tool;
            manifest.items.push_back (std::move (item));
        }
    }

    // When every element was skipped, nothing is returned, so callers keep their current list.
    if (manifest.items.empty())
        return std::nullopt;
    return manifest;
}

TrendingManifest TrendingManifest::builtIn (const juce::String& webOrigin)
{
    using C = TrendingManager::Category;
    // Built-in picks get no image address, so no picture is downloaded for them.
    auto pick = [] (const char* id, const char* title, C category, const char* blurb, juce::String clickUrl)
    {
        TrendingManager::Item item;
        item.id = id;
        item.title = juce::String::fromUTF8 (title);
        item.category = category;
        item.blurb = juce::String::fromUTF8 (blurb);
        item.clickUrl = std::move (clickUrl);
        return item;
    };

    TrendingManifest m;
    m.validFrom = "Editor's picks";
    // Three tools come first, then three techniques whose links are joined onto webOrigin.
    m.items = {
        pick ("fabfilter-pro-q-4", "FabFilter Pro-Q 4", C::Tool,
              "Surgical EQ with new dynamic bands and a real-time spectrum grab for fast, precise moves.",
              "https://www.fabfilter.com/products/pro-q-4-equalizer-plug-in"),
        pick ("soundtoys-decapitator", "Soundtoys Decapitator", C::Tool,
              "Analog-modeled saturation that glues drums, fattens bass and adds character on any source.",
              "https://www.soundtoys.com/product/decapitator/"),
        pick ("valhalla-vintage-verb", "Valhalla VintageVerb", C::Tool,
              "Lush, character-rich reverb with vintage plates and halls at a price that's hard to beat.",
              "https://valhalladsp.com/shop/reverb/valhalla-vintage-verb/"),
        pick ("parallel-compression-drums", "Parallel compression on drums", C::Technique,
              "Blend a heavily compressed bus under your drums for weight without losing transients.",
              ServiceEndpoints::join (webOrigin, "/techniques/parallel-compression")),
        pick ("sidechain-ducking-vocals", "Sidechain ducking under vocals", C::Technique,
              "Trigger a soft duck on synths and pads so the lead vocal always breathes through.",
              ServiceEndpoints::join (webOrigin, "/techniques/sidechain-ducking")),
        pick ("mid-side-eq-width", "Mid/side EQ for width", C::Technique,
              "Carve lows on the sides and brighten the mid to open the stereo field without phase issues.",
              ServiceEndpoints::join (webOrigin, "/techniques/mid-side-eq")),
    };
    return m;
}
