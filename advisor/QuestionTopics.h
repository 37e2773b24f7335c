#pragma once

#include "advisor/MixFinding.h"

namespace Tonehaven
{
    /** What a question about a mix is about: the topics it names (low end, mud, harsh, dull,
        loudness, stereo, dynamics, vocal, reverb, technical, sections), and the one it names
        first, which the answer leads with. A question that names none ("what is wrong with my
        mix?") is a general one: the answer goes by severity alone.

        Threading: pure functions; any thread. */
    class QuestionTopics
    {
    public:
        struct Detected
        {
            unsigned all = topicNone;
            unsigned primary = topicNone;
        };

        static Detected detect (const juce::String& question);

        /** A topic in words ("low end"); "general" for topicNone. */
        static juce::String nameOf (unsigned topic);

        /** The areas of the measurements a topic is answered from. */
        static juce::String areasFor (unsigned topic);
    };
}
