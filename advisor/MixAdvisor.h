#pragma once

#include "advisor/MixAdvice.h"

namespace Tonehaven
{
    /** The mix advisor: turns a measurement record into ranked findings (what, the figures, why it
        matters, a concrete move) and into a written answer to a question about the mix, without
        any model. Each area is judged by its own check class; this one ranks, orders for the
        question, and words the result.

        Threading: pure functions of their arguments; any thread. */
    class MixAdvisor
    {
    public:
        static MixAdvice advise (const AudioMeasurements& record, const juce::String& question);

        /** The markdown answer to question about the mix the record measures. */
        static juce::String answer (const AudioMeasurements& record, const juce::String& question);

        /** The findings in a compact text for a model's prompt: a heading line, then one line per
            finding, most severe first ("1. [serious] tonal: title | figures | move"), or one line
            saying nothing stands out or why the record cannot be judged. */
        static juce::String compactFindings (const AudioMeasurements& record);

        /** The coarse label of a score. */
        static MixFinding::Severity severityOf (double score);
        static juce::String nameOf (MixFinding::Severity severity);
        static juce::String nameOf (MixArea area);
    };
}
