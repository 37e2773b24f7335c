#pragma once

#include <juce_core/juce_core.h>

namespace Tonehaven
{
    /** How the advisor writes a figure: one decimal and its unit, a sign where the figure is a
        difference, and words instead of a number when the record has no value, so that an
        answer never shows a number that was not measured.

        Threading: pure functions; any thread. */
    class FigureText
    {
    public:
        /** A value the advisor can judge: finite. NaN stands for a figure the record did not
            carry; negative infinity for a level with no signal in it. */
        static bool known (double value) { return std::isfinite (value); }

        /** "-14.2 LUFS"; "not measured" or "no signal" when the value is not finite. */
        static juce::String level (double value, const char* unit);

        /** "+3.2 dB", "-0.8 dB", "0.0 dB" (a difference). */
        static juce::String signedDb (double value);

        /** "0.85": the value with this many decimals. */
        static juce::String number (double value, int decimals);

        /** The larger of two figures where either may be missing (NaN): the one that is there. */
        static double larger (double a, double b);

        /** What a non-finite value means: "not measured", "no signal" or "overflow". */
        static juce::String absent (double value);
    };
}
