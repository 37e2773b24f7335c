// Reading the trending manifest: which items survive, their fields and categories, and the
// built-in picks shown before any manifest arrived.
#include "trending/TrendingManifest.h"

#include <gtest/gtest.h>

namespace
{
    // Wraps item texts in a manifest object; the default head adds version 3, and a caller can
    // pass another head instead.
    juce::String manifestWithItems (const juce::StringArray& items, const juce::String& head = "\"version\": 3, ")
    {
        return "{" + head + "\"items\": [" + items.joinIntoString (",") + "]}";
    }

    // extra is pasted just before the closing brace, so it must begin with a comma to add a field.
    juce::String item (const juce::String& id, const juce::String& title = "Title", const juce::String& extra = {})
    {
        return "{\"id\": \"" + id + "\", \"title\": \"" + title + "\"" + extra + "}";
    }
}

TEST (TrendingManifest, UsableOnlyAsAnObjectWithAtLeastOneItemAmongTheFirstSix)
{
    juce::StringArray nine, skippedFirstSix;
    for (int i = 1; i <= 9; ++i)
        nine.add (item ("p" + juce::String (i)));
    // Six unusable entries (a number, a string, null, an empty id, an empty title and an array)
    // come before a valid seventh item; since only the first six are looked at, nothing usable
    // remains.
    skippedFirstSix.addArray ({ "3", "\"x\"", "null", item (""), item ("no-title", ""), "[]", item ("seventh") });

    struct Case { const char* name; juce::String text; int expectedItems; };
    // Only the nine-item case and the one-good case yield items; every other text, including a
    // valid item whose extra field nests 300 levels of brackets, makes parse return no value at
    // all.
    const Case cases[] = {
        { "nine items", manifestWithItems (nine), 6 },
        { "empty items", "{\"items\": []}", -1 },
        { "no items key", "{\"version\": 4}", -1 },
        { "only the seventh is valid", manifestWithItems (skippedFirstSix), -1 },
        { "an array", "[" + item ("a") + "]", -1 },
        { "not JSON", "<html>502 Bad Gateway</html>", -1 },
        { "empty text", "", -1 },
        { "items not an array", "{\"items\": {\"id\": \"a\", \"title\": \"b\"}}", -1 },
        { "one good among bad", manifestWithItems ({ "1", item ("good"), item ("", "no id") }), 1 },
        { "nested too deep", "{\"items\": [" + item ("a", "b", ", \"x\": " + juce::String::repeatedString ("[", 300)
                                                        + juce::String::repeatedString ("]", 300)) + "]}", -1 },
    };

    for (auto& c : cases)
    {
        auto parsed = TrendingManifest::parse (c.text);
        // -1 stands for an empty optional, keeping a rejected manifest distinct from any item
        // count.
        EXPECT_EQ (parsed.has_value() ? (int) parsed->items.size() : -1, c.expectedItems) << c.name;
    }

    auto nineParsed = TrendingManifest::parse (manifestWithItems (nine));
    ASSERT_TRUE (nineParsed.has_value());
    // The first six are kept in their order: p1 first, p6 last.
    EXPECT_EQ (nineParsed->items.front().id, "p1");
    EXPECT_EQ (nineParsed->items.back().id, "p6");
}

TEST (TrendingManifest, ReadsEveryFieldWithItsDefault)
{
    // fromUTF8 so the non-ASCII title is read as UTF-8 rather than through the plain narrow-string
    // conversion.
    auto full = TrendingManifest::parse (juce::String::fromUTF8 (
        "{\"version\": 12, \"valid_from\": \"Week of 7 December\", \"items\": [{\"id\": \"eq\", \"title\": \"Gl\xc3\xa4ss EQ\","
        " \"blurb\": \"Tilt.\", \"image_url\": \"https://cdn.example/eq.png\", \"click_url\": \"https://example.com/eq\","
        " \"category\": \"technique\"}]}"));
    ASSERT_TRUE (full.has_value());
    EXPECT_EQ (full->version, 12);
    EXPECT_EQ (full->validFrom, "Week of 7 December");
    const auto& eq = full->items.at (0);
    EXPECT_EQ (eq.title, juce::String::fromUTF8 ("Gl\xc3\xa4ss EQ"));
    EXPECT_EQ (eq.blurb, "Tilt.");
    EXPECT_EQ (eq.imageUrl, "https://cdn.example/eq.png");
    EXPECT_EQ (eq.clickUrl, "https://example.com/eq");
    EXPECT_EQ (eq.category, TrendingManager::Category::Technique);
    // parse fills only the text fields; no picture is loaded at this stage.
    EXPECT_FALSE (eq.image.isValid());

    // With only id and title present, every other field falls back to its default, and the
    // category defaults to Tool.
    auto bare = TrendingManifest::parse ("{\"items\": [{\"id\": \"a\", \"title\": \"b\"}]}");
    ASSERT_TRUE (bare.has_value());
    EXPECT_EQ (bare->version, 0);
    EXPECT_EQ (bare->validFrom, "");
    EXPECT_EQ (bare->items[0].blurb, "");
    EXPECT_EQ (bare->items[0].imageUrl, "");
    EXPECT_EQ (bare->items[0].category, TrendingManager::Category::Tool);

    // A version given as a string is not converted: it reads as 0, while the manifest is still
    // used.
    auto oddVersion = TrendingManifest::parse ("{\"version\": \"7\", \"items\": [{\"id\": \"a\", \"title\": \"b\"}]}");
    ASSERT_TRUE (oddVersion.has_value());
    EXPECT_EQ (oddVersion->version, 0);
}

TEST (TrendingManifest, OnlyTheWordTechniqueMakesATechnique)
{
    using C = TrendingManager::Category;
    struct Case { const char* field; C expected; };
    // Surrounding spaces and letter case are ignored, but only the word technique counts; plurals,
    // other words, a number or a missing field all give Tool.
    const Case cases[] = {
        { ", \"category\": \"  Technique \"", C::Technique },
        { ", \"category\": \"TECHNIQUE\"", C::Technique },
        { ", \"category\": \"technique\"", C::Technique },
        { ", \"category\": \"techniques\"", C::Tool },
        { ", \"category\": \"tools\"", C::Tool },
        { ", \"category\": \"tool\"", C::Tool },
        { ", \"category\": 0", C::Tool },
        { "", C::Tool },
    };
    for (auto& c : cases)
    {
        auto parsed = TrendingManifest::parse (manifestWithItems ({ item ("a", "b", c.field) }));
        ASSERT_TRUE (parsed.has_value()) << c.field;
        EXPECT_EQ (parsed->items[0].category, c.expected) << c.field;
    }
}

TEST (TrendingManifest, BuiltInPicksAreTheSixEditorsPicks)
{
    using C = TrendingManager::Category;
    struct Pick { const char* id; const char* title; C category; const char* blurb; };
    const Pick expected[] = {
        { "fabfilter-pro-q-4", "FabFilter Pro-Q 4", C::Tool,
          "Surgical EQ with new dynamic bands and a real-time spectrum grab for fast, precise moves." },
        { "soundtoys-decapitator", "Soundtoys Decapitator", C::Tool,
          "Analog-modeled saturation that glues drums, fattens bass and adds character on any source." },
        { "valhalla-vintage-verb", "Valhalla VintageVerb", C::Tool,
          "Lush, character-rich reverb with vintage plates and halls at a price that's hard to beat." },
        { "parallel-compression-drums", "Parallel compression on drums", C::Technique,
          "Blend a heavily compressed bus under your drums for weight without losing transients." },
        { "sidechain-ducking-vocals", "Sidechain ducking under vocals", C::Technique,
          "Trigger a soft duck on synths and pads so the lead vocal always breathes through." },
        { "mid-side-eq-width", "Mid/side EQ for width", C::Technique,
          "Carve lows on the sides and brighten the mid to open the stereo field without phase issues." },
    };

    // The base ends in a slash, while the expected technique addresses have a single slash after
    // the host, so joining does not double it.
    const auto picks = TrendingManifest::builtIn ("https://tonehaven.example/");
    EXPECT_EQ (picks.validFrom, "Editor's picks");
    EXPECT_EQ (picks.version, 0);
    ASSERT_EQ (picks.items.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        const auto& p = picks.items[i];
        EXPECT_EQ (p.id, expected[i].id);
        EXPECT_EQ (p.title, expected[i].title);
        EXPECT_EQ (p.category, expected[i].category) << p.id;
        EXPECT_EQ (p.blurb, expected[i].blurb);
        // Built-in picks carry an empty image address and an https click address.
        EXPECT_TRUE (p.imageUrl.isEmpty());
        EXPECT_TRUE (p.clickUrl.startsWith ("https://")) << p.clickUrl;
    }
    // Only the technique addresses are checked against the base here; for the tools the test
    // checks just the https prefix.
    EXPECT_EQ (picks.items[3].clickUrl, "https://tonehaven.example/techniques/parallel-compression");
    EXPECT_EQ (picks.items[4].clickUrl, "https://tonehaven.example/techniques/sidechain-ducking");
    EXPECT_EQ (picks.items[5].clickUrl, "https://tonehaven.example/techniques/mid-side-eq");
}
