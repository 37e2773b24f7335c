/*
 * Turns a question into a list of lower-case words once, in the constructor, and answers keyword
 * look-ups against that list. find matches a keyword's parts against consecutive words, and
 * firstOf and countOf are built on find.
 */
#include "advisor/QuestionWords.h"

namespace Tonehaven
{
QuestionWords::QuestionWords (const juce::String& question)
{
    juce::String cleaned;
    // What a question is about shows in its first lines; a pasted essay is not read to the end.
    const auto lower = question.substring (0, maxCharacters).toLowerCase();
    for (auto p = lower.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Any character other than a letter, digit or full stop becomes a space, so "what's"
        // splits into "what" and "s".
        cleaned += juce::CharacterFunctions::isLetterOrDigit (c) || c == '.' ? juce::String::charToString (c) : juce::String (" ");
    }
    words = juce::StringArray::fromTokens (cleaned, " ", "");
    words.removeEmptyStrings();
    // A full stop ends a sentence, not a word; it stays only inside numbers ("-1.0").
    for (auto& w : words)
        while (w.endsWithChar ('.'))
            w = w.dropLastCharacters (1);
    words.removeEmptyStrings();
}

int QuestionWords::find (const juce::String& keyword) const
{
    // Keywords are split the same way as the question, so "low-end" looks for "low" followed by
    // "end"; an empty keyword finds nothing.
    auto parts = juce::StringArray::fromTokens (keyword.toLowerCase().replaceCharacters ("-'", "  "), " ", "");
    parts.removeEmptyStrings();
    if (parts.isEmpty())
        return -1;

    auto matches = [] (const juce::String& word, const juce::String& part)
    {
        return part.endsWithChar ('*') ? word.startsWith (part.dropLastCharacters (1)) : word == part;
    };

    // The loop stops once fewer words remain than the keyword has parts, so a two-part keyword
    // never reads past the last word.
    for (int i = 0; i + parts.size() <= words.size(); ++i)
    {
        bool all = true;
        for (int j = 0; j < parts.size() && all; ++j)
            all = matches (words[i + j], parts[j]);
        if (all)
            return i;
    }
    return -1;
}

int QuestionWords::firstOf (const juce::StringArray& keywords) const
{
    int first = -1;
    for (auto& k : keywords)
    {
        const auto at = find (k);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    return first;
}

int QuestionWords::countOf (const juce::StringArray& keywords) const
{
    int count = 0;
    for (auto& k : keywords)
        count += contains (k) ? 1 : 0;
    return count;
}
}
