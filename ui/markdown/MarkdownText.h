#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Small text helpers shared by the markdown parser and the bubbles' streaming layout. */
namespace MarkdownText
{
    /** Code points, for scanning a line with indices instead of walking UTF-8 each time. */
    using WideText = std::basic_string<juce::juce_wchar>;

    WideText toWide (const juce::String& s);
    juce::String fromWide (const WideText& w, size_t begin, size_t end);

    /** Splits at "\n" and "\r\n"; a trailing line break gives a last empty line. */
    juce::StringArray splitLines (const juce::String& text);

    /** A trimmed line that starts with "|" and holds two or more "|": a table row. */
    bool isTableRowLine (const juce::String& trimmedLine);
    /** The same test on UTF-8 bytes of one line (without its line break). */
    bool isTableRowLine (const char* begin, const char* end);
}
