/*
 * Formats measured values for the advice text and puts words in place of any non-finite value.
 */
#include "advisor/FigureText.h"

#include <algorithm>

namespace Tonehaven
{
juce::String FigureText::absent (double value)
{
    if (std::isnan (value))
        return "not measured";
    // Non-NaN values reach here only as infinities: negative means no signal, positive means
    // overflow.
    return value < 0.0 ? "no signal" : "overflow";
}

double FigureText::larger (double a, double b)
{
    // If both are NaN, b is returned, so the result is still NaN.
    if (std::isnan (a)) return b;
    if (std::isnan (b)) return a;
    return std::max (a, b);
}

juce::String FigureText::level (double value, const char* unit)
{
    if (! known (value))
        return absent (value);
    return juce::String (value, 1) + " " + unit;
}

juce::String FigureText::signedDb (double value)
{
    if (! known (value))
        return absent (value);
    // Rounding happens before the sign is chosen, so 0.04 and -0.04 both print "0.0 dB": the first
    // gets no "+", and the negative zero from the second is replaced by 0.0 so it cannot print as
    // "-0.0".
    const auto rounded = std::round (value * 10.0) / 10.0;
    return (rounded > 0.0 ? "+" : "") + juce::String (rounded == 0.0 ? 0.0 : rounded, 1) + " dB";
}

juce::String FigureText::number (double value, int decimals)
{
    if (! known (value))
        return absent (value);
    return juce::String (value, decimals);
}
}
