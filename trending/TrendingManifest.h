#pragma once

#include "trending/TrendingManager.h"

#include <optional>
#include <vector>

/** The trending feed's manifest as the service sends it, and the picks shown when there is
    none. Pure functions of their input; any thread. */
struct TrendingManifest
{
    /** Elements of "items" past this many are never read. */
    static constexpr int maxItems = 6;

    std::vector<TrendingManager::Item> items;
    int version = 0;
    juce::String validFrom;

    /** The manifest in text, or nothing when it is not usable: not a JSON object, or no item
        among the first maxItems elements of "items" that is an object with an id and a title. */
    static std::optional<TrendingManifest> parse (const juce::String& text);

    /** "technique" (any case, spaces around it) gives Technique; anything else, Tool. */
    static TrendingManager::Category categoryFromText (const juce::String& text);

    /** The six picks shown before any manifest was received; the technique pages live on
        webOrigin. Their validFrom is "Editor's picks" and their version 0. */
    static TrendingManifest builtIn (const juce::String& webOrigin);
};
