/*
 * Turns markdown text into styled TextTokens. prePass splits the text into lines, drops table rows
 * and replaces rule lines with ruleMarker. LinePass then walks the lines once, classifies each as
 * heading, bold heading, bullet, numbered item, italic deck, bullet continuation or plain text,
 * and adds newline tokens whose count and size depend on flags the previous line left. Constructor
 * arguments let a chunk continue the spacing of earlier chunks, and continuationStateAfter reads
 * those values back from a chunk's tokens; the free helpers at the end turn list levels into
 * indents.
 */
#include "ui/markdown/SimpleMarkdownParser.h"

#include "ui/markdown/MarkdownText.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

const juce::String kBulletGlyph = juce::String::charToString ((juce::juce_wchar) 0x2022);

namespace
{
    using namespace MarkdownText;

    juce::Colour strongColour (bool user) { return user ? juce::Colours::white : ZozereDidadi::textPrimary; }
    juce::Colour headingColour (bool user) { return user ? ZozereDidadi::userMessageText : ZozereDidadi::textPrimary; }

    // A line-break token; size lets spacer make breaks sized other than the default 16 points.
    TextToken makeNewline (bool user, float size = 16.0f)
    {
        TextToken t;
        t.text = "\n";
        t.colour = strongColour (user);
        t.fontSize = size;
        return t;
    }

    // Three or more of one of '-', '*' or '_' and nothing else: "---" and "___" match, while "- -
    // -" and "**" do not.
    bool isRuleLine (const juce::String& trimmed)
    {
        if (trimmed.length() < 3)
            return false;
        const auto first = trimmed[0];
        if (first != '-' && first != '*' && first != '_')
            return false;
        return trimmed.containsOnly (juce::String::charToString (first));
    }

    // Expects the line with its leading blanks already removed: a marker in column 0, then a
    // space.
    bool isBulletLine (const juce::String& s)
    {
        if (s.length() < 2 || s[1] != ' ')
            return false;
        const auto c = s[0];
        return c == '*' || c == '-' || c == 0x2022;
    }

    int indentLevelOf (const juce::String& line)
    {
        int count = 0;
        for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
        {
            if (*p == ' ')
                count += 1;
            else if (*p == '\t')
                count += 2;
            else
                break;
        }
        // A space counts 1 and a tab 2, and every 2 make one level, capped at 3: four spaces give
        // level 2, four tabs give 3.
        return juce::jmin (count / 2, 3);
    }

    /** The line-by-line pass over the pre-processed text, with the spacing state it keeps. */
    class LinePass
    {
    public:
        // The last three arguments carry state from earlier chunks of the same message; a fresh
        // parse passes false, 0 and false.
        LinePass (bool userText, bool precedingContent, int headingLevel, bool endedWithRule)
            : user (userText), hasPrecedingContent (precedingContent),
              lastHeadingLevel (headingLevel), ruleJustEmitted (endedWithRule) {}

        void run (const juce::StringArray& lines)
        {
            for (int i = 0; i < lines.size(); ++i)
            {
                handleLine (lines[i]);
                // Lines are joined by one newline token each, with none after the last: lines "a"
                // and "b" give a, newline, b. An empty line adds no tokens of its own, only its
                // joining newline.
                if (i < lines.size() - 1)
                    out.push_back (makeNewline (user));
            }
        }

        std::vector<TextToken> out;

    private:
        void ensureNewlines (int n)
        {
            if (out.empty())
                return;
            // Counts the newline tokens already at the end, so this only tops them up: one
            // trailing newline with n = 2 adds one more. On empty output nothing is added, so
            // output never starts with blank lines.
            int trailing = 0;
            for (auto it = out.rbegin(); it != out.rend() && it->isNewline(); ++it)
                ++trailing;
            for (; trailing < n; ++trailing)
                out.push_back (makeNewline (user));
        }

        void spacer (float px)
        {
            // Skipped at the very start for the same reason as in ensureNewlines.
            if (! out.empty())
                out.push_back (makeNewline (user, px));
        }

        void emitRule()
        {
            TextToken rule;
            // The rule travels as a 47-underscore string flagged isHorizontalRule, followed by its
            // own newline.
            rule.text = juce::String::repeatedString ("_", 47);
            rule.isHorizontalRule = true;
            rule.colour = juce::Colour (user ? 0xff4b5563 : 0xffd1d5db);
            out.push_back (rule);
            out.push_back (makeNewline (user));
            // Keeps a heading that follows straight after from drawing a second divider.
            ruleJustEmitted = true;
        }

        void clearLineStates()
        {
            // Every line kind calls this before setting its own flag, so each flag describes only
            // the line just handled; a continuation line sets bulletContext back afterwards.
            headingJust = numberedJust = bulletJust = bulletContext = boldHeadingJust = false;
        }

        void handleLine (const juce::String& line)
        {
            const auto trimmed = line.trim();
            const auto s = line.trimStart();
            const bool isRuleMarker = line == SimpleMarkdownParser::ruleMarker;

            // Spacing is decided from the flags the previous line left, before classify clears or
            // sets them: a non-empty line after a heading gets a blank line, consecutive numbered
            // items are separated by one, a bullet within a list gets a 4-point spacer and a
            // non-empty line after a bold heading a 10-point one.
            if (headingJust && trimmed.isNotEmpty() && ! isRuleMarker)
                ensureNewlines (2);
            if (numberedJust && SimpleMarkdownParser::isNumberedList (s))
                ensureNewlines (2);
            // bulletContext stays set after a bullet through its continuation lines until a line
            // of another kind clears it; a blank line, for one, reaches the plain-text branch and
            // ends the list.
            bulletContext = bulletContext || bulletJust;
            if (bulletContext && isBulletLine (s))
                spacer (4.0f);
            if (boldHeadingJust && trimmed.isNotEmpty())
                spacer (10.0f);

            // A rule marker draws the rule and returns before classify, so ruleJustEmitted stays
            // true for the next line.
            if (isRuleMarker)
            {
                emitRule();
                clearLineStates();
                return;
            }

            classify (line, s);
            // Only non-empty lines reset it, so blank lines between a rule and a heading still
            // suppress that heading's divider.
            if (trimmed.isNotEmpty())
                ruleJustEmitted = false;
        }

        void classify (const juce::String& line, const juce::String& s)
        {
            const int indent = indentLevelOf (line);
            juce::String deckText;

            // Order matters: "* x*" passes both the bullet and the italic-deck test, and since
            // bullets are tested first it becomes a bullet.
            if (SimpleMarkdownParser::isHeader (s))
                heading (s);
            else if (SimpleMarkdownParser::isBoldHeadingLine (s))
                boldHeading (s);
            else if (isBulletLine (s))
                bullet (s, indent);
            else if (SimpleMarkdownParser::isNumberedList (s))
                numbered (s, indent);
            else if (SimpleMarkdownParser::isItalicDeckLine (s, deckText))
            {
                TextToken t;
                t.text = deckText;
                t.fontStyle = juce::Font::italic;
                t.colour = user ? ZozereDidadi::userMessageBlockquoteText : ZozereDidadi::textSecondary;
                out.push_back (t);
                lastHeadingLevel = 0;
                clearLineStates();
            }
            else if (bulletContext && indent > 0 && s.isNotEmpty())
            {
                // An indented, non-empty line inside a list joins the last bullet: its first token
                // is marked as a continuation at that bullet's level.
                const auto first = out.size();
                SimpleMarkdownParser::parseInlineMarkdownForStreaming (s, user, out);
                if (out.size() > first)
                {
                    out[first].isListContinuation = true;
                    out[first].listLevel = lastBulletLevel;
                }
                lastHeadingLevel = 0;
                clearLineStates();
                bulletContext = true;
            }
            else
            {
                // Plain text is parsed from line rather than s, so it keeps its leading blanks.
                clearLineStates();
                if (line.isNotEmpty())
                {
                    SimpleMarkdownParser::parseInlineMarkdownForStreaming (line, user, out);
                    lastHeadingLevel = 0;
                }
            }
        }

        void heading (const juce::String& s)
        {
            int level = 0;
            while (level < s.length() && s[level] == '#')
                ++level;
            level = juce::jmin (level, 6);

            // A divider goes above levels 1 to 3 when the heading is not deeper than the last one,
            // something precedes it in this chunk or an earlier one, and no rule was just drawn.
            // Example: "intro" then "## A" draws one; "## A" then "### B" does not, while "### B"
            // then "## C" does.
            const bool dividerWanted = level <= 3 && (lastHeadingLevel == 0 || level <= lastHeadingLevel)
                                    && (! out.empty() || hasPrecedingContent) && ! ruleJustEmitted;
            if (dividerWanted)
            {
                ensureNewlines (2);
                emitRule();
            }
            ensureNewlines (2);

            // Drops the hashes and at most one following space, then trims: "##  Title " gives
            // "Title".
            auto body = s.substring (level);
            if (body.startsWithChar (' '))
                body = body.substring (1);
            body = body.trim();

            clearLineStates();
            // A bare "##" emits nothing and leaves lastHeadingLevel as it was.
            if (body.isNotEmpty())
            {
                TextToken t;
                t.text = body;
                t.fontStyle = juce::Font::bold;
                t.isHeader = true;
                t.headerLevel = level;
                t.fontSize = SimpleMarkdownParser::headingSize (level);
                t.colour = headingColour (user);
                out.push_back (t);
                lastHeadingLevel = level;
                headingJust = true;
            }
        }

        void boldHeading (const juce::String& s)
        {
            ensureNewlines (2);
            // isBoldHeadingLine has already accepted the line and s has no leading blanks, so open
            // is 0 and close is the next "**". Example: "**Note**:" gives the title "Note:".
            const int open = s.indexOf ("**");
            const int close = s.indexOf (open + 2, "**");
            auto title = s.substring (open + 2, close).trim();
            if (s.substring (close + 2).trim() == ":")
                title << ":";

            clearLineStates();
            if (title.isNotEmpty())
            {
                TextToken t;
                // Indented by six spaces and reported as level 3, but sized with boldHeadingSize
                // rather than headingSize.
                t.text = juce::String::repeatedString (" ", 6) + title;
                t.fontStyle = juce::Font::bold;
                t.isHeader = true;
                t.headerLevel = 3;
                t.fontSize = SimpleMarkdownParser::boldHeadingSize;
                t.colour = headingColour (user);
                out.push_back (t);
                boldHeadingJust = true;
                // Resetting lastHeadingLevel lets any following heading of level 1 to 3 get a
                // divider, whatever its level.
                lastHeadingLevel = 0;
            }
        }

        void bullet (const juce::String& s, int indent)
        {
            TextToken marker;
            // The bullet glyph plus two spaces; listLevel feeds the indent computed by
            // listIndentString.
            marker.text = kBulletGlyph + "  ";
            marker.isBulletItem = true;
            marker.listLevel = indent;
            marker.colour = strongColour (user);
            out.push_back (marker);

            // The text after the marker and its space goes through the inline parser.
            const auto rest = s.substring (2);
            if (rest.isNotEmpty())
                SimpleMarkdownParser::parseInlineMarkdownForStreaming (rest, user, out);

            clearLineStates();
            bulletJust = true;
            lastBulletLevel = indent;
            lastHeadingLevel = 0;
        }

        void numbered (const juce::String& s, int indent)
        {
            int digits = 0;
            while (digits < s.length() && juce::CharacterFunctions::isDigit (s[digits]))
                ++digits;
            const int markerLength = digits + 2; // the "." or ")" and the space

            TextToken marker;
            // Example: "12. Buy milk" gives digits = 2, the marker "12. " and the rest "Buy milk".
            marker.text = s.substring (0, markerLength);
            marker.fontStyle = juce::Font::bold;
            marker.isNumberedItem = true;
            marker.listLevel = indent;
            marker.colour = strongColour (user);
            out.push_back (marker);

            const auto rest = s.substring (markerLength);
            const bool hasMarkup = rest.contains ("*") || rest.contains ("`") || rest.contains ("[")
                                || rest.contains ("~~") || rest.contains ("#");
            // A rest free of these markup characters becomes one bold token; any of them sends the
            // rest through the inline parser instead, which decides its styling.
            if (rest.isNotEmpty() && ! hasMarkup)
            {
                TextToken t;
                t.text = rest;
                t.fontStyle = juce::Font::bold;
                t.colour = strongColour (user);
                out.push_back (t);
            }
            else
            {
                SimpleMarkdownParser::parseInlineMarkdownForStreaming (rest, user, out);
            }

            clearLineStates();
            numberedJust = true;
            lastHeadingLevel = 0;
        }

        const bool user, hasPrecedingContent;
        int lastHeadingLevel;
        bool ruleJustEmitted;
        bool headingJust = false, numberedJust = false, bulletJust = false, bulletContext = false, boldHeadingJust = false;
        int lastBulletLevel = 0;
    };

    /** Table rows leave the text; rule lines become the marker. */
    juce::StringArray prePass (const juce::String& text)
    {
        const auto lines = splitLines (text);
        juce::String rebuilt;
        rebuilt.preallocateBytes (text.getNumBytesAsUTF8() + 16);
        bool previousWasTableRow = false;

        for (int i = 0; i < lines.size(); ++i)
        {
            const auto& line = lines.getReference (i);
            const auto trimmed = line.trim();
            // Table rows are dropped together with their line breaks, and a blank line right after
            // them is kept as a single break. Example: "a", "|x|y|", "", "b" rebuild as "a\n\nb".
            if (isTableRowLine (trimmed))
            {
                previousWasTableRow = true;
                continue;
            }
            if (trimmed.isEmpty() && previousWasTableRow)
            {
                rebuilt << "\n";
                previousWasTableRow = false;
                continue;
            }
            previousWasTableRow = false;
            // Rule lines become ruleMarker so that handleLine can recognise them by exact
            // comparison.
            rebuilt << (isRuleLine (trimmed) ? juce::String (SimpleMarkdownParser::ruleMarker) : line);
            if (i < lines.size() - 1)
                rebuilt << "\n";
        }
        // The rebuilt text is split again so LinePass sees the final list of lines.
        return splitLines (rebuilt);
    }
}

std::vector<TextToken> SimpleMarkdownParser::parseMarkdownForStreaming (const juce::String& text, bool isUserMessage,
                                                                        bool hasPrecedingContent, int previousHeadingLevel,
                                                                        bool previousEndedWithRule)
{
    LinePass pass (isUserMessage, hasPrecedingContent, previousHeadingLevel, previousEndedWithRule);
    pass.run (prePass (text));
    return std::move (pass.out);
}

void SimpleMarkdownParser::continuationStateAfter (const std::vector<TextToken>& tokens, int& headingLevel, bool& endedWithRule)
{
    // Walks back from the end past newlines and rules; the first other token decides headingLevel
    // and ends the walk. Example: a level-2 heading then a newline gives 2; a paragraph, a rule
    // and a newline give 0 with endedWithRule true.
    headingLevel = 0;
    endedWithRule = false;
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
    {
        if (it->isNewline())
            continue;
        if (it->isHorizontalRule)
        {
            endedWithRule = true;
            continue;
        }
        // only headings of levels 1 to 3 (17 points and up) matter for the next section divider
        if (it->isHeader && it->fontSize >= 17.0f)
            headingLevel = it->headerLevel;
        return;
    }
}

float SimpleMarkdownParser::headingSize (int level)
{
    static const float sizes[] = { 24.0f, 22.0f, 17.0f, 16.0f, 15.0f, 14.0f };
    // Levels outside 1 to 6 are clamped: 0 gives 24 and 9 gives 14.
    return sizes[juce::jlimit (1, 6, level) - 1];
}

bool SimpleMarkdownParser::isHeader (const juce::String& line)
{
    auto p = line.getCharPointer();
    while (*p == ' ' || *p == '\t')
        ++p;
    int hashes = 0;
    // Counting stops at 7, which is enough to reject seven or more hashes: "## x" and "###" pass,
    // while "#tag" and "####### x" fail.
    while (*p == '#' && hashes < 7)
    {
        ++hashes;
        ++p;
    }
    return hashes >= 1 && hashes <= 6 && (p.isEmpty() || *p == ' ');
}

bool SimpleMarkdownParser::isNumberedList (const juce::String& line)
{
    if (line.length() < 3)
        return false;
    auto p = line.getCharPointer();
    int digits = 0;
    // Only ASCII digits count: "10) a" passes, while "1." (too short) and "1.x" (no space) fail.
    while (juce::CharacterFunctions::isDigit (*p) && (*p < 128))
    {
        ++digits;
        ++p;
    }
    if (digits == 0 || (*p != '.' && *p != ')'))
        return false;
    ++p;
    return *p == ' ';
}

bool SimpleMarkdownParser::isBoldHeadingLine (const juce::String& line)
{
    const auto s = line.trimStart();
    if (! s.startsWith ("**"))
        return false;
    const int close = s.indexOf (2, "**");
    if (close < 0)
        return false;
    const auto after = s.substring (close + 2).trim();
    // Only an optional colon may follow the closing pair: "**Note**" and "**Note**:" pass,
    // "**Note** more" and "**Note" do not.
    return after.isEmpty() || after == ":";
}

bool SimpleMarkdownParser::isItalicDeckLine (const juce::String& line, juce::String& outText)
{
    const auto t = line.trim();
    const int n = t.length();
    // Needs a single asterisk at each end and none inside: "*hello*" yields "hello", while
    // "**x**", "*a*b*" and "**" are rejected.
    if (n <= 2 || t[0] != '*' || t[1] == '*' || t[n - 1] != '*' || t[n - 2] == '*')
        return false;
    const auto inner = t.substring (1, n - 1);
    if (inner.trim().isEmpty() || inner.containsChar ('*'))
        return false;
    outText = inner;
    return true;
}

TextToken SimpleMarkdownParser::makeLinkToken (const juce::String& text, const juce::String& url, bool isUserMessage)
{
    TextToken t;
    t.text = text;
    // Only the URL is trimmed; the displayed text is kept as given.
    t.url = url.trim();
    t.isLink = true;
    t.colour = juce::Colour (isUserMessage ? 0xff93c5fd : 0xff3b82f6);
    return t;
}

juce::String SimpleMarkdownParser::sanitizeTextForLayout (const juce::String& text)
{
    // Drops NUL, UTF-16 surrogate code points and C0 controls other than tab, line feed and
    // carriage return.
    auto dropped = [] (juce::juce_wchar c)
    {
        return c == 0 || (c >= 0xd800 && c <= 0xdfff) || (c < 0x20 && c != '\t' && c != '\n' && c != '\r');
    };

    bool anyDropped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (dropped (p.getAndAdvance()))
        {
            anyDropped = true;
            break;
        }
    // The first scan lets text with nothing to drop come back as the same string without being
    // rebuilt.
    if (! anyDropped)
        return text;

    juce::String clean;
    clean.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); ! dropped (c))
            clean << juce::String::charToString (c);
    return clean;
}

juce::String listIndentString (const TextToken& token)
{
    // Four spaces per level, plus 9 for continuation lines and 6 for item markers: a level-1
    // bullet gets 10 spaces and its continuation 13.
    if (token.isListContinuation)
        return juce::String::repeatedString (" ", token.listLevel * 4 + 9);
    if (token.isBulletItem || token.isNumberedItem)
        return juce::String::repeatedString (" ", token.listLevel * 4 + 6);
    return {};
}

float listItemHangingIndentPx (const TextToken& token)
{
    auto text = listIndentString (token);
    if (token.isBulletItem || token.isNumberedItem)
        text << token.text;
    // Items add their marker text to the indent, so the result is the width up to where the item's
    // text begins. Widths are measured in 16-point Inter at weight 400, and a token with no indent
    // gives 0 without a font being made.
    return text.isEmpty() ? 0.0f : getInterFont (16.0f, 400).getStringWidthFloat (text);
}
