#pragma once

#include "advisor/MixAdvice.h"

namespace Tonehaven
{
    /** Words the advisor's conclusions as the markdown the chat bubbles render: a short verdict,
        the answer to the question's topic, each finding with its table of figures, why it matters
        and the move, then the areas with nothing to report, and the whole evidence table.

        Threading: pure functions; any thread. */
    class AdviceWriter
    {
    public:
        static juce::String write (const MixAdvice& advice, const juce::String& question);

    private:
        static juce::String unjudged (const MixAdvice& advice, const juce::String& question);
        static juce::String questionSection (const MixAdvice& advice, const juce::String& question);
        static juce::String finding (const MixFinding& f, int number);
        static juce::String areaSummary (const MixAdvice& advice);
        static juce::String evidenceTable (const MixAdvice& advice);
    };
}
