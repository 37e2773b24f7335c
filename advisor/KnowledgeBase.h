#pragma once

#include <juce_core/juce_core.h>

namespace Tonehaven
{
    /** Mixing and mastering guidance written for the local service, for questions that come
        without a mix: loudness targets, the limiter ceiling, gain staging, EQ, compression, bus
        processing, width, the low end, reverb and delay, the vocal chain, mastering, references
        and more. A question is matched to the entry whose keywords it names most strongly; a
        question no entry matches gets an honest line instead of a guess.

        Threading: immutable data and pure functions; any thread. */
    class KnowledgeBase
    {
    public:
        struct Entry
        {
            const char* id;
            const char* title;
            const char* strongKeywords;   // comma-separated; one of these alone picks the entry
            const char* keywords;         // comma-separated; two of these pick it
            const char* verdict;          // the short answer
            const char* points;           // the bullets, one per line
        };

        /** The entry that answers question, or nullptr. */
        static const Entry* find (const juce::String& question);

        /** An entry in markdown: the title and verdict in bold, then the bullets. */
        static juce::String entryText (const Entry& entry);

        /** The whole answer to a question without a mix: the matched entry, or the honest line
            saying a model is needed and how to connect one. */
        static juce::String answer (const juce::String& question);

        /** The line given when no entry answers. */
        static juce::String cannotAnswer();

        static int size();
        static const Entry& entry (int index);
    };
}
