/*
 * Chooses fonts for stretches of input text by script. split cuts a string into runs that either
 * keep the field font or need another face, and each run of the second kind collects the bit flags
 * of the scripts it contains. fontFor turns a run into a font through familyFor, which walks
 * candidateFamilies in order and keeps the first family that the injected isInstalled check
 * accepts. Choices are cached per flag combination under cacheLock, so the check runs about once
 * per combination.
 */
#include "ui/input/ScriptRunFonts.h"

#include "ui/markdown/ScriptAwareText.h"
#include "ui/look/Typography.h"

namespace
{
    struct Range
    {
        juce::juce_wchar first, last;
        // Both ends of a range are inclusive.
        bool contains (juce::juce_wchar c) const noexcept { return c >= first && c <= last; }
    };

    struct ScriptInfo
    {
        juce::uint32 flag;
        std::initializer_list<Range> ranges;
        // The Linux faces lead so that a desktop without the Mac families still finds its Noto
        // face before falling through to the neutral list.
        std::initializer_list<const char*> families;
    };

    // Order matters twice: scriptsOf returns the first script whose range matches, and
    // candidateFamilies lists families in this order when several flags are set.
    const ScriptInfo scriptTable[] = {
        { ScriptRunFonts::arabic, { { 0x0600, 0x08ff }, { 0xfb50, 0xfdff }, { 0xfe70, 0xfeff } },
          { "Noto Sans Arabic", "Noto Naskh Arabic", "Geeza Pro", "Arial Unicode MS", "Helvetica" } },
        { ScriptRunFonts::hebrew, { { 0x0590, 0x05ff } },
          { "Noto Sans Hebrew", "Arial Hebrew", "Arial Unicode MS", "Helvetica" } },
        { ScriptRunFonts::indic, { { 0x0900, 0x0d7f } },
          { "Noto Sans Devanagari", "Noto Sans Bengali", "Noto Sans Tamil",
            "Devanagari Sangam MN", "Bangla Sangam MN", "Tamil Sangam MN", "Arial Unicode MS" } },
        { ScriptRunFonts::thai, { { 0x0e00, 0x0e7f } },
          { "Noto Sans Thai", "Noto Looped Thai", "Thonburi", "Ayuthaya", "Arial Unicode MS" } },
        { ScriptRunFonts::korean, { { 0xac00, 0xd7af }, { 0x1100, 0x11ff } },
          { "Noto Sans CJK KR", "Apple SD Gothic Neo", "Arial Unicode MS" } },
        { ScriptRunFonts::kana, { { 0x3040, 0x30ff } },
          { "Noto Sans CJK JP", "Hiragino Sans", "Arial Unicode MS" } },
        { ScriptRunFonts::han, { { 0x3400, 0x9fff } },
          { "Noto Sans CJK SC", "PingFang SC", "Hiragino Sans", "Heiti SC", "Arial Unicode MS" } },
    };

    // These are appended after every script's families, so any combination, even 0, still has
    // candidates.
    const char* const finalFamilies[] = { "Noto Sans", "DejaVu Sans", "Arial Unicode MS", "Helvetica" };
}

ScriptRunFonts::ScriptRunFonts (std::function<bool (const juce::String&)> installed)
    : isInstalled (std::move (installed))
{
}

ScriptRunFonts& ScriptRunFonts::shared()
{
    // A function-local static is built on first use, and its initialisation is thread-safe in
    // C++11 and later.
    static ScriptRunFonts instance ([] (const juce::String& family) { return isTypefaceInstalled (family); });
    return instance;
}

bool ScriptRunFonts::keepsFieldFont (juce::juce_wchar c) noexcept
{
    // Everything below U+0530 keeps the field font, which covers Latin, Greek and Cyrillic, and so
    // do U+1E00 to U+1EFF and U+2000 to U+21FF. Example: U+00E9 keeps it, U+0627 does not.
    return c < 0x0530 || (c >= 0x2000 && c <= 0x21ff) || (c >= 0x1e00 && c <= 0x1eff);
}

juce::uint32 ScriptRunFonts::scriptsOf (juce::juce_wchar c) noexcept
{
    // Returns a single flag, never several. It returns 0 when no range holds c, so a run of such
    // characters ends with scripts 0 and gets only the final families.
    for (auto& script : scriptTable)
        for (auto& r : script.ranges)
            if (r.contains (c))
                return script.flag;
    return 0;
}

std::vector<ScriptRunFonts::Run> ScriptRunFonts::split (const juce::String& text)
{
    std::vector<Run> runs;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool keeps = keepsFieldFont (c);
        // A new run starts whenever the keep class flips, so Latin, Hebrew, Latin gives three
        // runs. Neighbouring characters of different scripts that both need another face share one
        // run and OR their flags together.
        if (runs.empty() || runs.back().keepsFieldFont != keeps)
            runs.push_back ({ {}, keeps, 0 });
        auto& run = runs.back();
        // Characters are appended one by one, so joining the runs reproduces the text.
        run.text += juce::String::charToString (c);
        if (! keeps)
            run.scripts |= scriptsOf (c);
    }
    return runs;
}

juce::StringArray ScriptRunFonts::candidateFamilies (juce::uint32 scripts)
{
    juce::StringArray candidates;
    for (auto& script : scriptTable)
        if ((scripts & script.flag) != 0)
            for (auto* family : script.families)
                candidates.addIfNotAlreadyThere (family);
    for (auto* family : finalFamilies)
        candidates.addIfNotAlreadyThere (family);
    return candidates;
}

bool ScriptRunFonts::isTypefaceAvailableForRunFallback (const juce::String& family) const
{
    // Without an isInstalled function every family counts as missing, so familyFor caches an empty
    // string.
    return isInstalled != nullptr && isInstalled (family);
}

juce::String ScriptRunFonts::familyFor (juce::uint32 scripts)
{
    {
        const std::lock_guard<std::mutex> guard (cacheLock);
        // The inner scope releases cacheLock before the slower installed lookup below.
        if (auto it = familyByScripts.find (scripts); it != familyByScripts.end())
            return it->second;
    }

    // Looked up outside the cache lock: the installed list has a lock of its own, and holding both
    // would order them differently from the bubbles' path.
    juce::String chosen;
    for (auto& family : candidateFamilies (scripts))
        if (isTypefaceAvailableForRunFallback (family))
        {
            chosen = family;
            break;
        }

    const std::lock_guard<std::mutex> guard (cacheLock);
    // Two threads may both miss and look up the same combination. emplace keeps whichever value
    // was stored first and returns that stored value, so both callers get the same family.
    return familyByScripts.emplace (scripts, chosen).first->second;
}

juce::Font ScriptRunFonts::fontFor (const Run& run, const juce::Font& fieldFont)
{
    if (run.keepsFieldFont)
        return fieldFont;

    auto family = familyFor (run.scripts);
    if (family.isEmpty())
        family = getUnicodeFallbackFaceName();
    if (family.isEmpty())
        return fieldFont;
    // Only the family changes; the height and style flags come from the field font.
    return juce::Font (family, fieldFont.getHeight(), fieldFont.getStyleFlags());
}
