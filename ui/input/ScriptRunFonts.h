#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

/** Font choice for text typed or pasted into the message input. The text is cut into runs that
    either keep the field's own font (Latin, Greek, Cyrillic and common punctuation, which Inter
    covers) or need a system face for their script; such a run takes the first installed family
    among the candidates of the scripts it contains.

    Threading: any thread. The installed-family list is shared with the bubbles' font fall-back
    and kept under its lock; the choice per script combination is cached under this object's lock. */
class ScriptRunFonts
{
public:
    /** Script flags of a run, combined with |. */
    enum Script : juce::uint32
    {
        arabic = 1u << 0,
        hebrew = 1u << 1,
        indic  = 1u << 2,
        thai   = 1u << 3,
        korean = 1u << 4,
        kana   = 1u << 5,
        han    = 1u << 6
    };

    struct Run
    {
        juce::String text;
        bool keepsFieldFont = true;
        juce::uint32 scripts = 0;
    };

    /** isInstalled answers whether a family exists on this system. */
    explicit ScriptRunFonts (std::function<bool (const juce::String& family)> isInstalled);

    /** The process-wide instance, backed by the installed-typeface list. */
    static ScriptRunFonts& shared();

    static bool keepsFieldFont (juce::juce_wchar c) noexcept;
    static juce::uint32 scriptsOf (juce::juce_wchar c) noexcept;

    /** Consecutive characters of the same class form one run; the runs joined give text back. */
    static std::vector<Run> split (const juce::String& text);

    /** The families to try for a script combination, best first, without repeats. */
    static juce::StringArray candidateFamilies (juce::uint32 scripts);

    /** The first installed candidate, or an empty string when none is. */
    juce::String familyFor (juce::uint32 scripts);

    /** The font for a run: the field's font as it is, or the run's family at the field's height. */
    juce::Font fontFor (const Run& run, const juce::Font& fieldFont);

private:
    bool isTypefaceAvailableForRunFallback (const juce::String& family) const;

    std::function<bool (const juce::String&)> isInstalled;
    std::mutex cacheLock;
    std::map<juce::uint32, juce::String> familyByScripts;

    JUCE_DECLARE_NON_COPYABLE (ScriptRunFonts)
};
