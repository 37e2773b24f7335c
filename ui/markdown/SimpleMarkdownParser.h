#pragma once

#include "ui/markdown/TextToken.h"

#include <vector>

/** Turns message text, complete or still arriving, into styled runs. The dialect is small and
    fixed: ATX headings, bold heading lines, bullet and numbered lists with nesting, indented
    continuation lines, rules, italic deck lines, pipe tables and the inline forms bold, italic,
    code, links and bare URLs. Nothing is an error: whatever is not recognised, including markup
    cut off mid-stream, shows as text.

    Threading: every function is re-entrant and may run on any thread; the only shared state read
    is the theme colours, so tokens keep the colours of the theme they were made under. */
class SimpleMarkdownParser
{
public:
    /** The text runs of a message; table rows are left out (see parseTablesOnly). The last three
        arguments let a caller parse consecutive segments of one answer and get the spacing of a
        single parse: whether text precedes this segment, the heading level at the end of the
        previous segment (0 for none) and whether it ended with a rule. A whole message passes
        false, 0, false. */
    static std::vector<TextToken> parseMarkdownForStreaming (const juce::String& text, bool isUserMessage,
                                                             bool hasPrecedingContent, int previousHeadingLevel,
                                                             bool previousEndedWithRule);

    /** Appends the inline runs of one line. */
    static void parseInlineMarkdownForStreaming (const juce::String& line, bool isUserMessage, std::vector<TextToken>& out);

    /** The table tokens of the text (each followed by a newline token when text follows it), plus
        a plain line token for a line that looked like a table start but was not one. */
    static std::vector<TextToken> parseTablesOnly (const juce::String& text, bool isUserMessage);

    /** Parses the table starting at the beginning of text, appends its tokens and returns the
        text after it. */
    static juce::String processTable (const juce::String& text, std::vector<TextToken>& out, bool isUserMessage);

    /** At least 3 characters, starts with "|", and the first line holds two or more "|". */
    static bool isTable (const juce::String& text);
    static bool isHeader (const juce::String& line);
    static bool isNumberedList (const juce::String& line);
    static bool isBoldHeadingLine (const juce::String& line);
    /** A whole line in single asterisks; outText receives the untrimmed inner text. */
    static bool isItalicDeckLine (const juce::String& line, juce::String& outText);

    /** A link run: text unchanged, target trimmed, link colour. */
    static TextToken makeLinkToken (const juce::String& text, const juce::String& url, bool isUserMessage);

    /** Removes NUL, stray surrogates and control characters other than tab, LF and CR. */
    static juce::String sanitizeTextForLayout (const juce::String& text);

    /** Heading sizes in points by level 1 to 6. */
    static float headingSize (int level);

    /** The heading level and rule state at the end of tokens, to be passed to the parse of the
        text that follows them (previousHeadingLevel, previousEndedWithRule). */
    static void continuationStateAfter (const std::vector<TextToken>& tokens, int& headingLevel, bool& endedWithRule);

    static constexpr const char* ruleMarker = "___HR_MARKER___";
    static constexpr float boldHeadingSize = 15.0f;
};

/** The one-character bullet string. */
extern const juce::String kBulletGlyph;

/** The spaces drawn before a list marker or continuation run; empty for other runs. */
juce::String listIndentString (const TextToken& token);

/** The indent of a list marker's wrapped lines: the indent string plus, for a marker, its text,
    measured in Inter 400 at 16. */
float listItemHangingIndentPx (const TextToken& token);
