/*
 * Picks and draws fonts for text that has characters outside a set of Latin-compatible ranges.
 * getScriptAwareFont collects candidate face names from the range table for each such character,
 * appends the neutral faces and returns the first that isTypefaceInstalled finds. The
 * installed-face list is loaded lazily, once, into a shared locked record that tests can redirect.
 * drawScriptAwareSingleLineText draws plain text directly and otherwise draws it in that font as
 * an unwrapped, clipped attributed string.
 */
#include "ui/markdown/ScriptAwareText.h"

#include "ui/look/Typography.h"

#include <mutex>

namespace
{
    struct Range
    {
        juce::juce_wchar first, last;
        bool contains (juce::juce_wchar c) const { return c >= first && c <= last; }
    };

    struct Script
    {
        // A character in any of ranges makes every name in faces a candidate, in listed order.
        std::initializer_list<Range> ranges;
        std::initializer_list<const char*> faces;
    };

    // The Mac faces first, then the Linux face that covers the script.
    const Script scripts[] = {
        { { { 0x0600, 0x08ff }, { 0xfb50, 0xfdff }, { 0xfe70, 0xfeff } }, { "Geeza Pro", "Arial Unicode MS", "Helvetica", "Noto Sans Arabic", "Noto Naskh Arabic" } },
        { { { 0x0590, 0x05ff }, { 0xfb1d, 0xfb4f } }, { "Arial Hebrew", "Arial Unicode MS", "Helvetica", "Noto Sans Hebrew" } },
        { { { 0x0900, 0x097f } }, { "Devanagari Sangam MN", "Kohinoor Devanagari", "Arial Unicode MS", "Noto Sans Devanagari" } },
        { { { 0x0980, 0x09ff } }, { "Bangla Sangam MN", "Kohinoor Bangla", "Arial Unicode MS", "Noto Sans Bengali" } },
        { { { 0x0b80, 0x0bff } }, { "Tamil Sangam MN", "Kohinoor Tamil", "Arial Unicode MS", "Noto Sans Tamil" } },
        { { { 0x0e00, 0x0e7f } }, { "Thonburi", "Ayuthaya", "Arial Unicode MS", "Noto Sans Thai", "Noto Looped Thai" } },
        { { { 0x0e80, 0x0eff } }, { "Lao Sangam MN", "Arial Unicode MS", "Noto Sans Lao", "Noto Looped Lao" } },
        { { { 0x1780, 0x17ff } }, { "Khmer Sangam MN", "Arial Unicode MS", "Noto Sans Khmer" } },
        { { { 0x1000, 0x109f } }, { "Myanmar Sangam MN", "Arial Unicode MS", "Noto Sans Myanmar" } },
        { { { 0xac00, 0xd7af }, { 0x1100, 0x11ff } }, { "Apple SD Gothic Neo", "Arial Unicode MS", "Noto Sans CJK KR" } },
        { { { 0x3040, 0x30ff } }, { "Hiragino Sans", "Arial Unicode MS", "Noto Sans CJK JP" } },
        { { { 0x3400, 0x9fff } }, { "PingFang SC", "Hiragino Sans", "Heiti SC", "STHeiti", "Arial Unicode MS", "Noto Sans CJK SC" } },
    };

    // Appended after every script's faces, so these are tried only when none of those is
    // installed.
    const char* const lastResortFaces[] = { "Arial Unicode MS", "Helvetica", "Noto Sans", "DejaVu Sans" };

    const Range latinCompatible[] = {
        { 0x1e00, 0x21ff }, { 0x2300, 0x23ff }, { 0x2460, 0x27bf }, { 0x2900, 0x297f }, { 0x2b00, 0x2bff },
        { 0xfe00, 0xfe0f }, { 0x1f000, 0x1faff }, { 0x1fb00, 0x1fbff }, { 0x200d, 0x200d }, { 0x20e3, 0x20e3 }
    };

    bool isLatinCompatible (juce::juce_wchar c)
    {
        // Everything below 0x530 counts as compatible without a table lookup, for example 'A'
        // (0x41) or 'é' (0xe9).
        if (c < 0x530)
            return true;
        for (auto& r : latinCompatible)
            if (r.contains (c))
                return true;
        return false;
    }

    struct InstalledFaces
    {
        std::mutex lock;
        bool loaded = false;
        juce::StringArray names;
        std::function<juce::StringArray()> provider;
    };

    InstalledFaces& installed()
    {
        // A function-local static, so it is built on first use and its construction is
        // thread-safe.
        static InstalledFaces faces;
        return faces;
    }

    bool isRightToLeft (juce::juce_wchar c)
    {
        return (c >= 0x0590 && c <= 0x08ff) || (c >= 0xfb1d && c <= 0xfdff) || (c >= 0xfe70 && c <= 0xfeff);
    }
}

bool isTypefaceInstalled (const juce::String& family)
{
    auto& faces = installed();
    const std::lock_guard<std::mutex> guard (faces.lock);
    // The lock stays held while enumerating, so concurrent first callers wait instead of
    // enumerating twice.
    if (! faces.loaded)
    {
        faces.names = faces.provider ? faces.provider() : juce::Font::findAllTypefaceNames();
        faces.loaded = true;
    }
    // StringArray::contains compares case-sensitively here, so the name must match the installed
    // family exactly.
    return faces.names.contains (family);
}

juce::Font getScriptAwareFont (const juce::String& text, const juce::Font& font)
{
    bool anyOutsideLatin = false;
    // Stops at the first character outside the compatible set; text with no such character keeps
    // the caller's font unchanged.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! anyOutsideLatin;)
        anyOutsideLatin = ! isLatinCompatible (p.getAndAdvance());
    if (! anyOutsideLatin)
        return font;

    juce::StringArray candidates;
    // Candidates keep the order in which characters first bring in their scripts;
    // addIfNotAlreadyThere keeps each face only at its first position.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isLatinCompatible (c))
            continue;
        for (auto& script : scripts)
            for (auto& r : script.ranges)
                if (r.contains (c))
                    for (auto* face : script.faces)
                        candidates.addIfNotAlreadyThere (face);
    }
    for (auto* face : lastResortFaces)
        candidates.addIfNotAlreadyThere (face);

    for (auto& name : candidates)
        if (isTypefaceInstalled (name))
            return juce::Font (name, font.getHeight(), font.getStyleFlags());

    // With no candidate installed, the process-wide fall-back face is used, and if that name is
    // empty the original font is returned.
    if (const auto fallback = getUnicodeFallbackFaceName(); fallback.isNotEmpty())
        return juce::Font (fallback, font.getHeight(), font.getStyleFlags());
    return font;
}

void drawScriptAwareSingleLineText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                    const juce::Font& font, juce::Colour colour, juce::Justification justification,
                                    bool useEllipsis)
{
    bool plain = true;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && plain;)
    {
        const auto c = p.getAndAdvance();
        // Stricter than isLatinCompatible: only code points up to 0x52f or in 0x1e00–0x21ff, with
        // none in isRightToLeft's ranges, take the direct path.
        plain = ! isRightToLeft (c) && (c <= 0x52f || (c >= 0x1e00 && c <= 0x21ff));
    }

    g.setColour (colour);
    if (plain)
    {
        g.setFont (font);
        g.drawText (text, area, justification, useEllipsis);
        return;
    }

    juce::AttributedString s;
    // No wrapping, since exactly one line is drawn; the natural reading direction lets the layout
    // order right-to-left runs.
    s.setWordWrap (juce::AttributedString::none);
    s.setJustification (justification);
    s.setReadingDirection (juce::AttributedString::natural);
    s.append (text, getScriptAwareFont (text, font), colour);

    // The saved state restores the clip when drawing ends, so the reduced clip does not carry over
    // to later painting; on this path long text is clipped rather than shortened.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.toNearestInt());
    s.draw (g, area);
}

namespace ScriptAwareTextTesting
{
    void setInstalledFaces (std::function<juce::StringArray()> provider)
    {
        auto& faces = installed();
        const std::lock_guard<std::mutex> guard (faces.lock);
        faces.provider = std::move (provider);
        // Clearing loaded makes the next isTypefaceInstalled call reread through the new provider,
        // or through juce::Font::findAllTypefaceNames when the provider is empty.
        faces.loaded = false;
        faces.names.clear();
    }
}
