/*
 * Checks three static title helpers of ConversationManager against tables of inputs and expected
 * strings: generateTitleFromMessage for whitespace collapsing and truncation, createSmartTitle for
 * the phrase and sentence rules, and buildTitleContextFromMessages for turning user messages into
 * title context. Each loop streams the case's input into the failure message, so a failing row can
 * be told apart from the others.
 */
#include "store/ConversationManager.h"

#include <gtest/gtest.h>

namespace
{
    // Raw UTF-8 pointers let the tables be plain const arrays; each test converts them to
    // juce::String before comparing.
    struct TitleCase
    {
        const char* input;
        const char* expected;
    };

    // Builds a message with role "user"; the context test puts these after an assistant message
    // whose content never shows up in any expected result.
    ConversationManager::Message userMessage (const juce::String& content)
    {
        ConversationManager::Message m;
        m.role = "user";
        m.content = content;
        return m;
    }
}

TEST (ConversationTitles, GeneratedTitles)
{
    // Empty and blank input both fall back to "New Conversation"; the last row shows that runs of
    // spaces and line breaks collapse to single spaces and that both ends are trimmed.
    const TitleCase cases[] = {
        { "  ", "New Conversation" },
        { "", "New Conversation" },
        // no rule's words: the text itself, cut at 50 to 47 characters plus "..."
        { "Please tell me a long story about a lonely lighthouse keeper",
          "Please tell me a long story about a lonely ligh..." },
        // a question keeps 45 characters
        { "How to make a kick drum punch through a dense rock mix today",
          "How to make a kick drum punch through a dense..." },
        { "  Line one\n\nline   two\r\n", "Line one line two" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ConversationManager::generateTitleFromMessage (juce::String::fromUTF8 (c.input)),
                   juce::String::fromUTF8 (c.expected)) << c.input;
}

TEST (ConversationTitles, SmartTitleRules)
{
    const TitleCase cases[] = {
        // "can you help " is at 0 and "help me " at 8: the later one is used
        { "Can you help me fix the EQ on my vocal", "help me fix the EQ on my vocal" },
        { "Please help me with my vocal chain today and tomorrow and the day after",
          "help me with my vocal chain today and tomorro..." },
        { "HOW TO set up a sidechain", "HOW TO set up a sidechain" },
        { "What's a good reverb for vocals?", "What's a good reverb for vocals?" },
        { "Why does my kick disappear on phones", "Why does my kick disappear on phones" },
        // "eq" is a plain substring test, so "frequency" counts as a mixing word
        { "Thanks a lot. The frequency balance feels off! Ideas?", "The frequency balance feels off" },
        { "Honestly the mastering chain I built for this album sounds far too narrow. Thoughts",
          "Honestly the mastering chain I built for this a..." },
        { "Great. My plugin code throws an error.", "My plugin code throws an error" },
        // "how to" needs its space; otherwise the first sentence is the title
        { "how tonality matters. More later", "how tonality matters" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ConversationManager::createSmartTitle (c.input), juce::String (c.expected)) << c.input;
}

TEST (ConversationTitles, TitleContextFromUserMessages)
{
    // Each case's strings become user messages added after one assistant message, so every row
    // also checks that non-user messages are passed over.
    struct Case
    {
        juce::StringArray userContents;
        juce::String expected;
    };
    const Case cases[] = {
        { { "audio:///Users/sam/Music/Song Mix.wav", "make it louder" }, "Audio file: Song Mix - make it louder" },
        { { "images:///tmp/a.png, /tmp/b.png" }, "Audio: a" },
        { { "image:///x/cover.final.jpg", "audio:///x/take2.wav" }, "Audio: take2" },
        { { "  first  ", "second" }, "first" },
        { { "audio://" }, "" },
        { {}, "" },
    };
    for (const auto& c : cases)
    {
        juce::Array<ConversationManager::Message> messages;
        ConversationManager::Message answer;
        answer.role = "assistant";
        answer.content = "ignored";
        messages.add (answer);
        for (const auto& content : c.userContents)
            messages.add (userMessage (content));
        EXPECT_EQ (ConversationManager::buildTitleContextFromMessages (messages), c.expected)
            << c.userContents.joinIntoString (" | ");
    }
}
