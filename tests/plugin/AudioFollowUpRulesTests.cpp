#include "plugin/chat/AudioFollowUpRules.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
    // The number a rule paragraph opens with ("7. ..."), or -1 for any other line.
    int ruleNumberOf (const juce::String& line)
    {
        int digits = 0;
        while (digits < line.length() && juce::CharacterFunctions::isDigit (line[digits]))
            ++digits;

        if (digits == 0 || ! line.substring (digits).startsWith (". "))
            return -1;
        return line.substring (0, digits).getIntValue();
    }

    struct Rules
    {
        std::vector<int> order;                // rule numbers as they appear, top to bottom
        std::map<int, juce::String> paragraphs; // each rule with its sub-points and examples
    };

    Rules splitIntoRules (const juce::String& text)
    {
        Rules rules;
        int current = -1;
        for (auto& line : juce::StringArray::fromLines (text))
        {
            auto number = ruleNumberOf (line);
            if (number >= 0)
            {
                current = number;
                rules.order.push_back (number);
            }
            if (current >= 0)
                rules.paragraphs[current] << line << "\n";
        }
        return rules;
    }

    bool isWordChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    // Case-insensitive, and a phrase that begins or ends with a letter must not run into a longer
    // word: "LU" must not be satisfied by "LUFS", nor "ms" by "items".
    bool containsPhrase (const juce::String& text, const juce::String& phrase)
    {
        auto haystack = text.toLowerCase();
        auto needle = phrase.toLowerCase();
        auto needsStart = isWordChar (needle[0]);
        auto needsEnd = isWordChar (needle[needle.length() - 1]);

        for (int at = haystack.indexOf (needle); at >= 0; at = haystack.indexOf (at + 1, needle))
        {
            auto before = at > 0 ? haystack[at - 1] : juce::juce_wchar (' ');
            auto after = haystack[at + needle.length()]; // the terminator at the very end
            if ((! needsStart || ! isWordChar (before)) && (! needsEnd || ! isWordChar (after)))
                return true;
        }
        return false;
    }
}

TEST (AudioFollowUpRules, PlainAsciiTextOfTheRightSize)
{
    const auto& text = ChatPrompts::audioFollowUpRules();

    EXPECT_EQ (juce::StringArray::fromLines (text)[0], "Rules for follow-up turns about the previously-analyzed audio:");
    EXPECT_TRUE (text.startsWith ("Rules for follow-up turns about the previously-analyzed audio:\n"));
    EXPECT_GE (text.length(), 11000);
    EXPECT_LE (text.length(), 12800);
    EXPECT_FALSE (text.containsChar ('\r'));

    for (int i = 0; i < text.length(); ++i)
    {
        auto c = text[i];
        ASSERT_TRUE (c == '\n' || (c >= 0x20 && c < 0x7f))
            << "character " << (int) c << " at " << i << ": ..." << text.substring (i - 30, i + 1) << "...";
    }

    // The examples the model learns the tone from are marked the same way throughout.
    auto lines = juce::StringArray::fromLines (text);
    auto startingWith = [&lines] (const char* prefix)
    {
        int n = 0;
        for (auto& line : lines)
            n += line.startsWith (prefix) ? 1 : 0;
        return n;
    };
    EXPECT_GE (startingWith ("Good: "), 3);
    EXPECT_GE (startingWith ("Bad: "), 3);

    EXPECT_EQ (&ChatPrompts::audioFollowUpRules(), &text) << "built once, not on every turn";
}

TEST (AudioFollowUpRules, RulesZeroToTenInOrder)
{
    auto rules = splitIntoRules (ChatPrompts::audioFollowUpRules());

    // No other line may start like a rule, or a numbered example would split a rule in two.
    const std::vector<int> expected { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    EXPECT_EQ (rules.order, expected);

    for (auto& [number, paragraph] : rules.paragraphs)
        EXPECT_GT (paragraph.length(), 300) << "rule " << number << " is only a heading";
}

TEST (AudioFollowUpRules, EachRuleCarriesItsRequirement)
{
    struct Case { int rule; const char* phrase; };
    const Case cases[] = {
        // Nothing of the remembering machinery may reach the user; a challenge earns a new listen.
        { 0, "memory" }, { 0, "summary" }, { 0, "fingerprint" }, { 0, "measurements block" },
        { 0, "system text" }, { 0, "fresh listen" },
        // Every unit the model could quote, and what to say when the value isn't there.
        { 1, "Hz" }, { 1, "dB" }, { 1, "dBFS" }, { 1, "dBTP" }, { 1, "LUFS" }, { 1, "LU" }, { 1, "%" },
        { 1, "ms" }, { 1, "sample rate" }, { 1, "measurements block" }, { 1, "not measured" }, { 1, "re-upload" },
        { 2, "voice" }, { 2, "language" }, { 2, "genre" }, { 2, "style" }, { 2, "fingerprint" },
        { 2, "authoritative" }, { 2, "full sentence" }, { 2, "single word" },
        { 3, "lyrics:" }, { 3, "(not transcribed" }, { 3, "(instrumental)" }, { 3, "high-confidence" },
        { 3, "missing" }, { 3, "best-effort" }, { 3, "script" }, { 3, "defer" }, { 3, "re-upload" },
        { 3, "meaning" }, { 3, "numbered" },
        { 4, "subjective" }, { 4, "revise" }, { 4, "new numbers" },
        { 5, "re-upload" }, { 5, "single next step" }, { 5, "fresh listen" }, { 5, "apology" },
        // The cues are quoted as the user would type them.
        { 6, "\"go on\"" }, { 6, "\"continue\"" }, { 6, "\"more\"" }, { 6, "\"keep going\"" }, { 6, "\"and?\"" },
        { 6, "\"expand\"" }, { 6, "\"tell me more\"" }, { 6, "\"go deeper\"" }, { 6, "\"keep talking\"" },
        { 6, "\"further\"" }, { 6, "\"more detail\"" }, { 6, "promised" }, { 6, "repeat" },
        { 7, "first reply" }, { 7, "trade-off" }, { 7, "recommendation" },
        { 8, "new information" }, { 8, "what changed" },
        { 9, "whole mix" }, { 9, "per-element" }, { 9, "ear-based" }, { 9, "stems" },
        { 10, "prose" }, { 10, "numbered list" }, { 10, "stem" }, { 10, "salvage" }, { 10, "ranges" },
        { 10, "one problem at a time" },
    };

    auto rules = splitIntoRules (ChatPrompts::audioFollowUpRules());
    for (auto& c : cases)
        EXPECT_TRUE (containsPhrase (rules.paragraphs[c.rule], c.phrase)) << "rule " << c.rule << " lacks: " << c.phrase;
}
