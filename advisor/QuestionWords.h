#pragma once

#include <juce_core/juce_core.h>

namespace Tonehaven
{
    /** A question as lower-case words, for keyword look-ups that respect word boundaries: "sub"
        does not match "subtle", "air" does not match "fair". A keyword may be several words
        ("low end") and may end in '*' to match any word starting with it ("compress*").
        Hyphens and apostrophes split words, so "low-end" reads as "low end".

        Threading: a value; any thread. */
    class QuestionWords
    {
    public:
        /** Only the first maxCharacters of the question are read. */
        explicit QuestionWords (const juce::String& question);

        static constexpr int maxCharacters = 2000;

        /** The index of the first word where keyword starts, or -1. */
        int find (const juce::String& keyword) const;

        bool contains (const juce::String& keyword) const { return find (keyword) >= 0; }

        /** The earliest position among keywords, or -1 when none occurs. */
        int firstOf (const juce::StringArray& keywords) const;

        /** How many of keywords occur (each counted once). */
        int countOf (const juce::StringArray& keywords) const;

        bool isEmpty() const { return words.isEmpty(); }

    private:
        juce::StringArray words;
    };
}
