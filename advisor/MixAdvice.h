#pragma once

#include "advisor/MixFinding.h"
#include "advisor/QuestionTopics.h"
#include "advisor/TonalProfile.h"

namespace Tonehaven
{
    /** Everything the advisor concluded about one record and one question.

        judged is false when the record could not be judged at all (a failed analysis, no
        figures); problem then says why in plain words, and there are no findings. */
    struct MixAdvice
    {
        bool judged = false;
        juce::String problem;

        const TonalProfile* profile = nullptr;
        juce::String profileReason;
        QuestionTopics::Detected topics;

        /** One report per area, in MixArea order. */
        std::vector<AreaReport> areas;
        /** Every finding, most severe first. */
        std::vector<MixFinding> ranked;
        /** The order the answer gives them in: those on the topic the question names first, then
            those on the other topics it names, then the rest; each group most severe first. */
        std::vector<MixFinding> answerOrder;
    };
}
