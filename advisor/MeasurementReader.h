#pragma once

#include "analysis/AudioMeasurements.h"

namespace Tonehaven
{
    /** Reads the measurement record back from the text a chat request carries: the JSON record
        or the prompt block. A figure the text does not carry is left as NaN (a count as -1), so
        that the advisor can say it is missing instead of judging a default as if it had been
        measured; the prompt block's "-inf" stays negative infinity (no signal).

        A text that is neither form, or carries no figure at all, reads as an invalid record with
        an error that says so; "MEASUREMENTS: unavailable (why)" and "valid": false keep their
        error text.

        Threading: pure functions; any thread. */
    class MeasurementReader
    {
    public:
        static AudioMeasurements read (const juce::String& text);

        /** The analyser writes at most eight sections; a request may carry anything, and the
            sections are compared pairwise, so no more than this many are read. */
        static constexpr size_t maxSections = 64;

        /** The error of a record read from an empty text, and from a text with no figure in it. */
        static constexpr const char* nothingArrived = "no measurements arrived";
        static constexpr const char* noFigures = "the measurements arrived without any figures";

        /** A record whose every figure is missing (NaN, counts -1). */
        static AudioMeasurements blank();

    private:
        static bool readJson (const juce::var& object, AudioMeasurements& m);
        static bool readPromptBlock (const juce::String& text, AudioMeasurements& m);
    };
}
