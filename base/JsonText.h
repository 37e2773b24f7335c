#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

/** The one JSON writer of the program: request bodies and every file we write go through it.

    JUCE's own writer is not used for text whose exact form matters: it ends lines in CR LF,
    escapes every non-ASCII character and prints some doubles with more digits than asked for.
    This one writes the same layout (two-space indent, "key": value) with LF line endings, raw
    UTF-8, and numbers with at most 15 decimal places. Object keys keep their insertion order. */
namespace JsonText
{
    /** Multi-line form unless allOnOneLine. Non-finite numbers and undefined values are written
        as null. */
    juce::String toString (const juce::var& value, bool allOnOneLine = false);

    /** A double as written in JSON: integral values keep a ".0", other values carry at most 15
        decimal places with trailing zeros removed. */
    juce::String formatDouble (double value);

    /** A JSON string literal, quotes included. */
    juce::String quoted (const juce::String& text);

    /** An object with these properties, in this order. */
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties);

    /** An array of these items. */
    juce::var array (std::initializer_list<juce::var> items);

    /** Deeper nesting than this is refused as malformed. */
    constexpr int maxNestingDepth = 256;

    /** The deepest nesting of arrays and objects in text (strings skipped), counting stops once
        it passes stopAbove. */
    int nestingDepth (const juce::String& text, int stopAbove);

    /** Longer runs of digits in a number's integer part or exponent are refused as malformed. */
    constexpr int maxNumberDigits = 18;

    /** True when a number outside strings has more than maxNumberDigits digits before its point
        or in its exponent (digits after the point are not limited). */
    bool hasOversizedNumber (const juce::String& text);

    /** Parses text; an empty var when it is not valid JSON, nested deeper than maxNestingDepth
        or holding an oversized number. Every JSON text from outside the program is read through
        here. */
    juce::var parse (const juce::String& text, juce::String* errorMessage = nullptr);
}
