/*
 * getInterFont turns a size, a weight and a style number into a font. It uses an embedded Inter
 * face when one is available and otherwise walks down the installed families, while makeFont
 * covers the default face and named families. Typefaces come back from a cache, and
 * refreshGlobalTypography moves a generation counter on. TypographyTesting::setEnvironment swaps
 * in a flag and a predicate that says which families count as installed, so fallbacks can be
 * tested on any machine. EnvironmentGuard calls TypographyTesting::reset so later tests see the
 * real environment again.
 */
#include "ui/look/Typography.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    // Both helpers return an empty string when the font has no typeface, so a missing face fails
    // the comparison instead of crashing.
    juce::String styleOf (const juce::Font& f)
    {
        auto face = f.getTypefacePtr();
        return face != nullptr ? face->getStyle() : juce::String();
    }

    juce::String familyOf (const juce::Font& f)
    {
        auto face = f.getTypefacePtr();
        return face != nullptr ? face->getName() : juce::String();
    }

    struct EnvironmentGuard
    {
        ~EnvironmentGuard() { TypographyTesting::reset(); }
    };
}

TEST (Typography, EmbeddedInterFacesFollowWeightAndStyle)
{
    // Weights 100 and 300 both give Light, and 600 and 800 both give SemiBold. The Bold style
    // gives SemiBold whatever the weight, Medium ignores weight 700, and MediumItalic expects
    // plain Medium. Spaces are removed before comparing, so "SemiBold" and "Semi Bold" match.
    struct Case { int weight, style; const char* expectedStyle; };
    const Case cases[] = {
        { 400, InterFontStyle::ByWeight, "Regular" },
        { 500, InterFontStyle::ByWeight, "Medium" },
        { 300, InterFontStyle::ByWeight, "Light" },
        { 100, InterFontStyle::ByWeight, "Light" },
        { 600, InterFontStyle::ByWeight, "SemiBold" },
        { 800, InterFontStyle::ByWeight, "SemiBold" },
        { 400, InterFontStyle::Bold, "SemiBold" },
        { 400, InterFontStyle::Italic, "Italic" },
        { 400, InterFontStyle::BoldItalic, "SemiBold Italic" },
        { 700, InterFontStyle::Medium, "Medium" },
        { 400, InterFontStyle::MediumItalic, "Medium" },
    };
    for (auto& c : cases)
    {
        auto font = getInterFont (15.0f, c.weight, c.style);
        EXPECT_EQ (familyOf (font), "Inter") << c.weight << "/" << c.style;
        EXPECT_EQ (styleOf (font).removeCharacters (" "), juce::String (c.expectedStyle).removeCharacters (" "))
            << c.weight << "/" << c.style;
    }
}

TEST (Typography, SixteenPointBodyTextGetsExtraKerning)
{
    // Only 16-point text that is not bold gets 0.01. Italic at 16 points keeps it, while the Bold
    // style or 15 points give 0.
    EXPECT_FLOAT_EQ (getInterFont (16.0f, 400).getExtraKerningFactor(), 0.01f);
    EXPECT_FLOAT_EQ (getInterFont (16.0f, 700, InterFontStyle::Bold).getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (getInterFont (16.0f, 400, InterFontStyle::Italic).getExtraKerningFactor(), 0.01f);
    EXPECT_FLOAT_EQ (getInterFont (15.0f, 400).getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (getVuveraFont (13.0f, 0).getExtraKerningFactor(), 0.02f);
}

TEST (Typography, FontsArePointSizedAndCachedUntilRefreshed)
{
    // The height is checked in points. Asking again for the same size and weight returns the same
    // typeface pointer, and a refresh moves the generation on by exactly 1.
    auto a = getInterFont (20.0f, 400);
    EXPECT_NEAR (a.getHeightInPoints(), 20.0f, 0.01f);

    const auto generation = getTypographyGeneration();
    EXPECT_EQ (getInterFont (20.0f, 400).getTypefacePtr(), a.getTypefacePtr());
    refreshGlobalTypography();
    EXPECT_EQ (getTypographyGeneration(), generation + 1);
    EXPECT_TRUE (isInterFamilyInstalled()); // fonts-inter is a build dependency
}

TEST (Typography, WithoutEmbeddedFacesAnInstalledInterStandsIn)
{
    EnvironmentGuard guard;
    // The predicate reports only "Inter" as installed, so even a BoldItalic request comes back in
    // the Inter family.
    TypographyTesting::setEnvironment ({ false, [] (const juce::String& family) { return family == "Inter"; } });
    auto font = getInterFont (14.0f, 400, InterFontStyle::BoldItalic);
    EXPECT_EQ (familyOf (font), "Inter");
}

TEST (Typography, WithoutAnyInterTheDisplayOrTextFaceStandsInBySize)
{
    EnvironmentGuard guard;
    TypographyTesting::setEnvironment ({ false, [] (const juce::String& family)
    {
        return family == "Noto Sans Display" || family == "Noto Sans";
    } });

    // At 24 points Noto Sans Display is chosen, and at 14 points Noto Sans. BoldItalic must come
    // back both bold and italic, while MediumItalic is italic but not bold.
    EXPECT_EQ (getInterFont (24.0f, 400).getTypefaceName(), "Noto Sans Display");
    EXPECT_EQ (getInterFont (14.0f, 400).getTypefaceName(), "Noto Sans");

    auto boldItalic = getInterFont (14.0f, 400, InterFontStyle::BoldItalic);
    EXPECT_TRUE (boldItalic.isBold());
    EXPECT_TRUE (boldItalic.isItalic());
    auto mediumItalic = getInterFont (14.0f, 400, InterFontStyle::MediumItalic);
    EXPECT_FALSE (mediumItalic.isBold());
    EXPECT_TRUE (mediumItalic.isItalic());
}

TEST (Typography, WithNothingInstalledTheNeutralThenTheDefaultSansSerifIsUsed)
{
    EnvironmentGuard guard;
    TypographyTesting::setEnvironment ({ false, [] (const juce::String& family) { return family == "DejaVu Sans"; } });
    // With only DejaVu Sans reported, it is used. With nothing reported, the font is JUCE's
    // default sans-serif and no Unicode fallback face is named.
    EXPECT_EQ (getInterFont (24.0f, 400).getTypefaceName(), "DejaVu Sans");

    TypographyTesting::setEnvironment ({ false, [] (const juce::String&) { return false; } });
    EXPECT_EQ (getInterFont (24.0f, 400).getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (getUnicodeFallbackFaceName().isEmpty());
}

TEST (Typography, UnicodeFallbackIsTheFirstInstalledCandidate)
{
    EnvironmentGuard guard;
    TypographyTesting::setEnvironment ({ true, [] (const juce::String& family)
    {
        return family == "DejaVu Sans" || family == "Noto Sans";
    } });
    // Both DejaVu Sans and Noto Sans are reported and DejaVu Sans wins, so it comes before Noto
    // Sans in the candidate order.
    EXPECT_EQ (getUnicodeFallbackFaceName(), "DejaVu Sans");
}

TEST (Typography, MakeFontUsesTheEmbeddedFaceForTheDefaultFace)
{
    // The default face resolves to Inter at height 14, checked with getHeight here rather than in
    // points. Bold gives the Bold style, unlike getInterFont's Bold, which gives SemiBold, and a
    // named family is passed through unchanged.
    auto plain = makeFont (14.0f, juce::Font::plain);
    EXPECT_EQ (familyOf (plain), "Inter");
    EXPECT_FLOAT_EQ (plain.getHeight(), 14.0f);
    EXPECT_EQ (styleOf (makeFont (14.0f, juce::Font::bold)).removeCharacters (" "), "Bold");
    EXPECT_EQ (makeFont ("DejaVu Sans", 12.0f, juce::Font::plain).getTypefaceName(), "DejaVu Sans");
}

TEST (Typography, FontsCanBeAskedForFromManyThreadsAtOnce)
{
    refreshGlobalTypography();
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    // Four threads make 200 requests each, over sizes 10 to 21, weights 400 to 600 and style
    // numbers 0 to 5. Each thread also refreshes at i = 0, 50, 100 and 150, so lookups run while
    // the cache is being refreshed, and any null typeface counts as a failure in the atomic
    // counter.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &failures]
        {
            for (int i = 0; i < 200; ++i)
            {
                auto font = getInterFont (10.0f + (float) ((i + t) % 12), 400 + 100 * (i % 3), i % 6);
                if (font.getTypefacePtr() == nullptr)
                    ++failures;
                if (i % 50 == 0)
                    refreshGlobalTypography();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (failures.load(), 0);
}
