/*
 * Loads the Inter faces once, embedded or installed, picks a face for each weight and style, and
 * caches the resulting fonts. The faces and a Unicode fallback family live in one locked set that
 * initializeInterFonts fills lazily; getInterFont and makeFont copy the faces out under that lock
 * before building fonts. When no face fits, getInterFont falls back to an installed family chosen
 * by size. refreshGlobalTypography empties both font caches and bumps the counter that
 * getTypographyGeneration reports, and the testing hooks swap the environment, clear the faces and
 * refresh.
 */
#include "ui/look/Typography.h"

#include "ui/look/EmbeddedResources.h"

#include <map>
#include <mutex>
#include <tuple>

namespace
{
    // Linux faces standing in for the ones a Mac has: the first installed one serves scripts
    // that Inter cannot show.
    const char* const unicodeFallbackCandidates[] = {
        "Noto Sans Arabic", "Noto Sans Hebrew", "DejaVu Sans", "Noto Sans CJK SC",
        "Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans"
    };
    const char* const displayFallbackFamily = "Noto Sans Display"; // text of 20 points and more
    const char* const textFallbackFamily = "Noto Sans";
    const char* const neutralFallbackFamily = "DejaVu Sans";

    struct InterFaces
    {
        juce::Typeface::Ptr regular, bold, italic, boldItalic, medium, semiBold, semiBoldItalic, light;
    };

    // fallbackChosen makes the family search run only once, even when it finds nothing and leaves
    // unicodeFallback empty.
    struct TypefaceSet
    {
        std::mutex lock;
        InterFaces faces;
        bool fallbackChosen = false;
        juce::String unicodeFallback;
    };

    TypefaceSet& typefaces()
    {
        static TypefaceSet set;
        return set;
    }

    // generation starts at 0 and rises by one on each refreshGlobalTypography, so callers can
    // notice a refresh by comparing values.
    struct TypographyState
    {
        std::mutex lock;
        juce::uint64 generation = 0;
        bool interInstalled = false;
    };

    TypographyState& typographyState()
    {
        static TypographyState state;
        return state;
    }

    struct EnvironmentHolder
    {
        std::mutex lock;
        TypographyTesting::Environment env;
        bool familiesRead = false;
        juce::StringArray families;
    };

    EnvironmentHolder& environment()
    {
        static EnvironmentHolder holder;
        return holder;
    }

    bool useEmbeddedFaces()
    {
        auto& e = environment();
        std::lock_guard<std::mutex> l (e.lock);
        return e.env.useEmbeddedFaces;
    }

    bool isFamilyInstalled (const juce::String& family)
    {
        auto& e = environment();
        std::lock_guard<std::mutex> l (e.lock);
        // A test-supplied lookup replaces the system query when it is set.
        if (e.env.isFamilyInstalled)
            return e.env.isFamilyInstalled (family);
        // The system family list is read on the first query and reused for every later one.
        if (! e.familiesRead)
        {
            e.families = juce::Font::findAllTypefaceNames();
            e.familiesRead = true;
        }
        return e.families.contains (family);
    }

    // Each cache has its own mutex, separate from the typeface and environment locks.
    template <typename Key>
    struct FontCache
    {
        std::mutex lock;
        std::map<Key, juce::Font> fonts;

        void clear()
        {
            std::lock_guard<std::mutex> l (lock);
            fonts.clear();
        }
    };

    FontCache<std::tuple<float, int, int>>& interCache()
    {
        static FontCache<std::tuple<float, int, int>> cache;
        return cache;
    }

    FontCache<std::pair<float, int>>& vuveraCache()
    {
        static FontCache<std::pair<float, int>> cache;
        return cache;
    }

    juce::Typeface::Ptr embeddedFace (const char* resourceName)
    {
        auto data = EmbeddedResources::byResourceName (resourceName);
        if (! data.isValid())
            return nullptr;
        return juce::Typeface::createSystemTypefaceFor (data.bytes, (size_t) data.size);
    }

    juce::Typeface::Ptr installedInterFace (const char* style)
    {
        auto face = juce::Typeface::createSystemTypefaceFor (juce::Font ("Inter", style, 14.0f));
        // A face is accepted only when the returned face is named Inter, so a substituted family
        // is never stored as an Inter face.
        return face != nullptr && face->getName() == "Inter" ? face : nullptr;
    }

    // Runs under the typeface lock.
    void loadEmbeddedFaces (InterFaces& f)
    {
        // A face that cannot be made stops the sequence, as a damaged table would.
        const std::pair<juce::Typeface::Ptr*, const char*> order[] = {
            { &f.regular, "Inter_18ptRegular_ttf" },   { &f.bold, "Inter_18ptBold_ttf" },
            { &f.italic, "Inter_18ptItalic_ttf" },     { &f.boldItalic, "Inter_18ptBoldItalic_ttf" },
            { &f.medium, "Inter_18ptMedium_ttf" },     { &f.semiBold, "Inter_18ptSemiBold_ttf" },
            { &f.semiBoldItalic, "Inter_18ptSemiBoldItalic_ttf" }, { &f.light, "Inter_18ptLight_ttf" }
        };
        // Example: if the italic resource fails, italic and every slot after it stay null, while
        // regular and bold are kept.
        for (auto& [slot, name] : order)
        {
            *slot = embeddedFace (name);
            if (*slot == nullptr)
                break;
        }
    }

    void loadInstalledFaces (InterFaces& f)
    {
        f.regular = installedInterFace ("Regular");
        f.bold = installedInterFace ("Bold");
        f.italic = installedInterFace ("Italic");
        f.boldItalic = installedInterFace ("Bold Italic");
        f.medium = installedInterFace ("Medium");
        f.semiBold = installedInterFace ("Semi Bold");
        f.semiBoldItalic = installedInterFace ("Semi Bold Italic");
        f.light = installedInterFace ("Light");
    }

    // Loads the faces on demand, then copies the set under its lock so that fonts are built
    // without holding it.
    InterFaces currentFaces()
    {
        initializeInterFonts();
        auto& set = typefaces();
        std::lock_guard<std::mutex> l (set.lock);
        return set.faces;
    }

    juce::Typeface::Ptr chooseFace (const InterFaces& f, int weight, int style)
    {
        // Semi-bold stands in for bold whenever it exists.
        auto semiBoldOrBold = f.semiBold != nullptr ? f.semiBold : f.bold;
        switch (style)
        {
            case InterFontStyle::Bold:         return semiBoldOrBold;
            case InterFontStyle::Italic:       return f.italic;
            case InterFontStyle::BoldItalic:   return f.semiBoldItalic != nullptr ? f.semiBoldItalic : f.boldItalic;
            case InterFontStyle::Medium:
            case InterFontStyle::MediumItalic: return f.medium;
            default: break;
        }
        // Weight examples: 500 gives medium, 200 gives light (regular if light is missing), 700
        // gives semi-bold or bold, and 0 or 400 gives regular.
        if (weight == 500)                 return f.medium;
        if (weight >= 1 && weight <= 300)  return f.light != nullptr ? f.light : f.regular;
        if (weight >= 600)                 return semiBoldOrBold;
        return f.regular;
    }

    int systemStyleFlags (int style)
    {
        int flags = juce::Font::plain;
        if (style == InterFontStyle::Bold || style == InterFontStyle::BoldItalic)
            flags |= juce::Font::bold;
        if (style == InterFontStyle::Italic || style == InterFontStyle::BoldItalic || style == InterFontStyle::MediumItalic)
            flags |= juce::Font::italic;
        return flags;
    }

    // Example with Inter not installed: 24 points picks Noto Sans Display if present and 14 points
    // picks Noto Sans; either size then falls to DejaVu Sans and finally the default sans-serif
    // name.
    juce::Font systemStandIn (float size, int style)
    {
        const int flags = systemStyleFlags (style);
        juce::String family;
        if (isFamilyInstalled ("Inter"))
            family = "Inter";
        else if (size >= 20.0f && isFamilyInstalled (displayFallbackFamily))
            family = displayFallbackFamily;
        else if (size < 20.0f && isFamilyInstalled (textFallbackFamily))
            family = textFallbackFamily;
        else if (isFamilyInstalled (neutralFallbackFamily))
            family = neutralFallbackFamily;
        else
            family = juce::Font::getDefaultSansSerifFontName();
        // Point height matches how the Inter path sizes its fonts.
        return juce::Font (family, size, flags).withPointHeight (size);
    }
}

void initializeInterFonts()
{
    auto& set = typefaces();
    std::lock_guard<std::mutex> l (set.lock);

    // Runs once per reset; the first installed candidate wins.
    if (! set.fallbackChosen)
    {
        set.fallbackChosen = true;
        for (auto* candidate : unicodeFallbackCandidates)
            if (isFamilyInstalled (candidate))
            {
                set.unicodeFallback = candidate;
                break;
            }
    }

    // A regular face marks the set as loaded, so later calls return here.
    if (set.faces.regular != nullptr)
        return;
    if (useEmbeddedFaces())
        loadEmbeddedFaces (set.faces);
    // Installed Inter is tried only when the embedded set gave no regular face, so a partial
    // embedded set is kept as it is.
    if (set.faces.regular == nullptr && isFamilyInstalled ("Inter"))
        loadInstalledFaces (set.faces);
}

void refreshGlobalTypography()
{
    // Queried before the state lock is taken, so the environment and state locks are never held
    // together here.
    const bool installed = isFamilyInstalled ("Inter");
    {
        auto& state = typographyState();
        std::lock_guard<std::mutex> l (state.lock);
        ++state.generation;
        state.interInstalled = installed;
    }
    // Emptying both caches makes the next request rebuild its font from the current faces.
    interCache().clear();
    vuveraCache().clear();
}

void initializeTypography()
{
    initializeInterFonts();
    refreshGlobalTypography();
    // Pre-builds the 14-point regular font, the one the context menus draw and measure with.
    getInterFont (14.0f, 400);
}

juce::Font getInterFont (float size, int weight)
{
    return getInterFont (size, weight, InterFontStyle::ByWeight);
}

juce::Font getInterFont (float size, int weight, int style)
{
    auto& cache = interCache();
    const auto key = std::make_tuple (size, weight, style);
    {
        // The lock is released while the font is built, since building takes the typeface and
        // environment locks.
        std::lock_guard<std::mutex> l (cache.lock);
        if (auto it = cache.fonts.find (key); it != cache.fonts.end())
            return it->second;
    }

    auto face = chooseFace (currentFaces(), weight, style);
    auto font = face != nullptr ? juce::Font (face).withPointHeight (size) : systemStandIn (size, style);
    // Extra kerning applies only at 16 points with the ByWeight style or weight 400, and is stored
    // in the cache along with the font.
    if (size == 16.0f && (style == InterFontStyle::ByWeight || weight == 400))
        font.setExtraKerningFactor (0.01f);

    std::lock_guard<std::mutex> l (cache.lock);
    // If another thread inserted the same key in the meantime, emplace keeps that entry and
    // returns it.
    return cache.fonts.emplace (key, font).first->second;
}

juce::Font makeFont (float size, int styleFlags)
{
    const auto faces = currentFaces();
    const bool bold = (styleFlags & juce::Font::bold) != 0;
    const bool italic = (styleFlags & juce::Font::italic) != 0;
    // Only the bold and italic flags choose the face (for example, bold|italic takes boldItalic);
    // medium, semi-bold and light are never used here.
    auto face = bold ? (italic ? faces.boldItalic : faces.bold) : (italic ? faces.italic : faces.regular);
    if (face != nullptr)
    {
        juce::Font font (face);
        // Uses setHeight here, unlike the point height getInterFont uses.
        font.setHeight (size);
        if ((styleFlags & juce::Font::underlined) != 0)
            font.setUnderline (true);
        return font;
    }
    // Without a face, the default typeface is used with the same flags.
    return juce::Font (size, styleFlags);
}

juce::Font makeFont (const juce::String& typefaceName, float size, int styleFlags)
{
    return juce::Font (typefaceName, size, styleFlags);
}

juce::Font getVuveraFont (float size, int styleFlags)
{
    auto& cache = vuveraCache();
    const auto key = std::make_pair (size, styleFlags);
    {
        std::lock_guard<std::mutex> l (cache.lock);
        if (auto it = cache.fonts.find (key); it != cache.fonts.end())
            return it->second;
    }

    // Example: 1 gives bold, 2 italic and any other value plain; the key keeps the raw value.
    const int flags = styleFlags == 1 ? juce::Font::bold : styleFlags == 2 ? juce::Font::italic : juce::Font::plain;
    auto font = makeFont (size, flags).withExtraKerningFactor (0.02f);

    std::lock_guard<std::mutex> l (cache.lock);
    return cache.fonts.emplace (key, font).first->second;
}

juce::uint64 getTypographyGeneration()
{
    auto& state = typographyState();
    std::lock_guard<std::mutex> l (state.lock);
    return state.generation;
}

bool isInterFamilyInstalled()
{
    auto& state = typographyState();
    std::lock_guard<std::mutex> l (state.lock);
    return state.interInstalled;
}

juce::String getUnicodeFallbackFaceName()
{
    initializeInterFonts();
    auto& set = typefaces();
    std::lock_guard<std::mutex> l (set.lock);
    return set.unicodeFallback;
}

namespace TypographyTesting
{
    // The order matters. The environment is swapped first; the faces and fallback are then cleared
    // so the next request reloads under the new environment; finally the caches are emptied and
    // the generation bumped.
    void setEnvironment (Environment env)
    {
        {
            auto& e = environment();
            std::lock_guard<std::mutex> l (e.lock);
            e.env = std::move (env);
        }
        {
            auto& set = typefaces();
            std::lock_guard<std::mutex> l (set.lock);
            set.faces = {};
            set.fallbackChosen = false;
            set.unicodeFallback.clear();
        }
        refreshGlobalTypography();
    }

    void reset()
    {
        setEnvironment ({});
    }
}
