#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/*  Fonts for text in scripts Inter cannot show. On Linux the faces a Mac has are missing, so each
    script's list ends with the Noto face that covers it, and the neutral faces come last.

    Threading: both functions may be called from any thread; the list of installed faces is read
    once and kept under a lock. */

/** The font unchanged for Latin-compatible text; otherwise the first installed face for the
    scripts found, at the font's height and style, or the process-wide fall-back face. */
juce::Font getScriptAwareFont (const juce::String& text, const juce::Font& font);

/** One line of text in area: drawn directly (with an ellipsis when asked and too long) when the
    text is plain Latin, else laid out in the script-aware font without wrapping, clipped to area. */
void drawScriptAwareSingleLineText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                    const juce::Font& font, juce::Colour colour, juce::Justification justification,
                                    bool useEllipsis);

/** Whether a family of that name is installed; the list is read once per process (or per test
    override) and shared with getScriptAwareFont. */
bool isTypefaceInstalled (const juce::String& family);

namespace ScriptAwareTextTesting
{
    /** Replaces the installed face list (nullptr restores the real one). */
    void setInstalledFaces (std::function<juce::StringArray()> provider);
}
