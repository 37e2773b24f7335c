#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** The style argument of getInterFont. */
namespace InterFontStyle
{
    enum : int
    {
        ByWeight = 0,     ///< the face follows the weight
        Bold = 1,
        Italic = 2,
        BoldItalic = 3,
        Medium = 4,
        MediumItalic = 5  ///< drawn with the medium face; italic only when a system face stands in
    };
}

/*  The window's fonts: the Inter faces embedded in the program, with installed faces standing in
    when they cannot be loaded.

    Threading: every function here may be called from any thread (layout estimation measures text
    on workers). The typeface set, the typography state, the fall-back face name and each font
    cache have locks of their own. */

/** Loads the faces, warms the default 14-point font and records the typography state. */
void initializeTypography();

/** Re-reads whether an "Inter" family is installed, advances the typography generation and empties
    both font caches. Layout caches compare the generation to know their fonts went stale. */
void refreshGlobalTypography();

/** Creates the embedded Inter typefaces once (an installed "Inter" family stands in when the
    embedded regular face cannot be made) and settles the process-wide Unicode fall-back face. */
void initializeInterFonts();

/** Inter at point height size: weight 500 medium, 1-300 light, 600 and more semibold, else regular. */
juce::Font getInterFont (float size, int weight);
/** Inter with an InterFontStyle; cached per (size, weight, style). */
juce::Font getInterFont (float size, int weight, int style);

/** The window's default face (Inter when it could be loaded) at height size; styleFlags are
    juce::Font::bold / italic. */
juce::Font makeFont (float size, int styleFlags);
/** A named face at height size. */
juce::Font makeFont (const juce::String& typefaceName, float size, int styleFlags);

/** makeFont with a little extra letter spacing; cached per (size, flags). */
juce::Font getVuveraFont (float size, int styleFlags);

/** Advanced by every refreshGlobalTypography(). */
juce::uint64 getTypographyGeneration();
/** Whether an installed family named "Inter" was found at the last refresh. */
bool isInterFamilyInstalled();
/** The installed face used for scripts Inter cannot show; chosen once per process. */
juce::String getUnicodeFallbackFaceName();

/** Lets tests take faces away to exercise the fall-backs. */
namespace TypographyTesting
{
    struct Environment
    {
        /** False: behave as if no embedded face could be created. */
        bool useEmbeddedFaces = true;
        /** Replaces the list of installed families when set. */
        std::function<bool (const juce::String& family)> isFamilyInstalled;
    };

    /** Drops every typeface and cached font, then uses env from now on. */
    void setEnvironment (Environment env);
    /** Back to the real environment. */
    void reset();
}
