/*
 * Turns a conversation's first words into a sidebar title. generateTitleFromMessage folds
 * whitespace and asks createSmartTitle, which tries rules in order: question openings, requests
 * for help, then the first sentence naming an audio word or a coding word, and finally the first
 * sentence. When no rule gives a title, the cleaned text itself is shortened to 50 characters.
 * Attachment messages give a file name that titleContext combines with the first text.
 */
#include "store/ConversationTitles.h"

#include "store/MessageKind.h"

#include <cstring>
#include <initializer_list>

namespace ConversationTitles
{
namespace
{
    bool startsWithAny (const juce::String& lower, std::initializer_list<const char*> prefixes)
    {
        for (auto* p : prefixes)
            if (lower.startsWith (p))
                return true;
        return false;
    }

    bool containsAny (const juce::String& lower, std::initializer_list<const char*> words)
    {
        for (auto* w : words)
            if (lower.contains (w))
                return true;
        return false;
    }

    // The first `length` characters from `start`, marked "..." when the text goes on beyond them.
    juce::String cutFrom (const juce::String& text, int start, int length)
    {
        // substring clamps to the text's end. cutFrom("abcdef", 0, 3) gives "abc...", while
        // cutFrom("abc", 0, 3) gives "abc".
        auto piece = text.substring (start, start + length);
        return text.length() > start + length ? piece + "..." : piece;
    }

    // At most 50 characters: longer text keeps 47 of them and gains "...".
    juce::String limitTo50 (const juce::String& text)
    {
        // For a 60-character text: 47 characters plus "..." gives exactly 50.
        return text.length() > 50 ? text.substring (0, 47) + "..." : text;
    }

    juce::StringArray sentencesOf (const juce::String& text)
    {
        // Splits at each '.', '!' or '?', dropping the delimiters.
        return juce::StringArray::fromTokens (text, ".!?", "");
    }

    juce::String firstSentenceWithAny (const juce::String& text, std::initializer_list<const char*> words)
    {
        for (const auto& sentence : sentencesOf (text))
            if (containsAny (sentence.toLowerCase().trim(), words))
                return limitTo50 (sentence.trim());
        return {};
    }
}

juce::String createSmartTitle (const juce::String& text)
{
    const auto lower = text.toLowerCase();

    // The prefixes are matched on the lowered text but cut from the original, so the title keeps
    // its capitals. Each prefix requires its trailing space.
    if (startsWithAny (lower, { "how to ", "how do i ", "how can i ", "how does " })
        || startsWithAny (lower, { "what is ", "what are ", "what's ", "what does " })
        || startsWithAny (lower, { "why ", "where ", "when ", "who " }))
        return cutFrom (text, 0, 45);

    const auto helpMe = lower.indexOf ("help me ");
    const auto canYouHelp = lower.indexOf ("can you help ");
    // jmax picks whichever phrase was found, or the later one when both were. For "please help me
    // mix", helpMe is 7, so the title is "help me mix".
    if (helpMe >= 0 || canYouHelp >= 0)
        return cutFrom (text, juce::jmax (helpMe, canYouHelp), 45);

    // The words are matched as substrings, so "eq" also matches inside longer words such as
    // "frequency".
    const std::initializer_list<const char*> audioWords { "mix", "eq", "compressor", "reverb", "delay",
                                                          "audio", "sound", "track", "master" };
    if (containsAny (lower, audioWords))
        if (auto title = firstSentenceWithAny (text, audioWords); title.isNotEmpty())
            return title;

    const std::initializer_list<const char*> codeWords { "code", "function", "error", "debug",
                                                         "implement", "algorithm" };
    if (containsAny (lower, codeWords))
        if (auto title = firstSentenceWithAny (text, codeWords); title.isNotEmpty())
            return title;

    // The fallback is the first sentence, trimmed and limited to 50 characters.
    auto sentences = sentencesOf (text);
    return sentences.isEmpty() ? juce::String() : limitTo50 (sentences[0].trim());
}

juce::String generateTitleFromMessage (const juce::String& text)
{
    auto cleaned = text.trim().replace ("\n", " ").replace ("\r", " ");
    // Runs of spaces fold to one; tabs are left as they are.
    while (cleaned.contains ("  "))
        cleaned = cleaned.replace ("  ", " ");

    if (cleaned.isEmpty())
        return defaultTitle;

    auto title = createSmartTitle (cleaned);
    // A smart title that is empty or equals the default is replaced by the cleaned text itself.
    if (title.isEmpty() || title == defaultTitle)
        title = limitTo50 (cleaned);
    return title;
}

bool isAttachmentMessage (const juce::String& trimmedContent)
{
    return MessageKind::isAttachmentRecord (MessageKind::of (trimmedContent, true));
}

juce::String attachmentNameOf (const juce::String& trimmedContent)
{
    const auto kind = MessageKind::of (trimmedContent, true);
    if (! MessageKind::isAttachmentRecord (kind))
        return {};

    // The payload is split at commas and its first piece is taken as a path. The name is kept
    // after the last '/', and the extension is dropped only when the dot is not first:
    // "dir/take.wav" gives "take", ".hidden" stays ".hidden".
    auto pieces = juce::StringArray::fromTokens (MessageKind::payload (trimmedContent, kind), ",", "");
    if (pieces.isEmpty())
        return {};

    auto path = pieces[0].trim();
    auto name = path.substring (path.lastIndexOfChar ('/') + 1);
    auto dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

juce::String titleContext (const juce::String& attachmentName, const juce::String& firstText)
{
    // Image attachments are announced with the same "Audio" wording on purpose: the title
    // generator only needs a hint that a file was attached.
    if (attachmentName.isNotEmpty() && firstText.isNotEmpty())
        return "Audio file: " + attachmentName + " - " + firstText;
    if (attachmentName.isNotEmpty())
        return "Audio: " + attachmentName;
    return firstText;
}
}
