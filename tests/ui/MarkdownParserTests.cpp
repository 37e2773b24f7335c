/*
 * Exercises SimpleMarkdownParser and MarkdownParserService by turning token lists into a compact
 * string with describe and comparing it with expected text. Tables come from their own pass,
 * parseTablesOnly or processTable, while the streaming parse leaves table rows out. Continuation
 * arguments let a parse resume after an earlier segment. One test checks that cutting an answer at
 * blank lines and carrying the state from continuationStateAfter gives the same tokens as one
 * parse. Other tests cover role and theme colours, sanitising, list indents, and the service's
 * ordered delivery on the message thread.
 */
#include "ui/markdown/MarkdownParserService.h"
#include "ui/markdown/SimpleMarkdownParser.h"
#include "ui/look/Theme.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // A compact picture of a token list: "{B:x}" bold, "{I:x}" italic, "{C:x}" code,
    // "{L:label>url}" link, "{H2:x}" heading, "{*0}" bullet marker at level 0, "{#0:1. }" numbered
    // marker, "~1" before a continuation run of level 1, "/" newline ("/4" for a 4-point spacer),
    // "---" rule, "[table a,b rows=1 L,R]" table, plain text as is.
    juce::String describe (const std::vector<TextToken>& tokens)
    {
        juce::String s;
        for (const auto& t : tokens)
        {
            // Table tokens are checked first, so they show their headers, row count and alignment
            // letters rather than text.
            if (t.isTable)
            {
                juce::String al;
                // Any alignment other than Left or Right prints as C.
                for (auto a : t.tableData->alignments)
                    al << (a == TableData::Alignment::Left ? "L" : a == TableData::Alignment::Right ? "R" : "C");
                // The alignment part is left out when the table has no alignments.
                s << "[table " << t.tableData->headers.joinIntoString (",") << " rows=" << (int) t.tableData->rows.size()
                  << (al.isEmpty() ? "" : " " + al) << "]";
            }
            else if (t.isNewline())
                s << (t.fontSize == 16.0f ? juce::String ("/") : "/" + juce::String ((int) t.fontSize));
            else if (t.isHorizontalRule)
                s << "---";
            else if (t.isBulletItem)
                s << "{*" << t.listLevel << "}";
            else if (t.isNumberedItem)
                s << "{#" << t.listLevel << ":" << t.text << "}";
            else
            {
                // The ~level prefix comes before the styled text, so a continuation run still
                // shows its bold, code or link markup.
                if (t.isListContinuation)
                    s << "~" << t.listLevel;
                // Header is tested before link, code, bold and italic, so a bold header shows only
                // as {H…}; the s suffix marks a 15-point header.
                if (t.isHeader)
                    s << "{H" << t.headerLevel << (t.fontSize == 15.0f ? "s" : "") << ":" << t.text << "}";
                else if (t.isLink)
                    s << "{L:" << t.text << ">" << t.url << "}";
                else if (t.isCode)
                    s << "{C:" << t.text << "}";
                else if (t.fontStyle == juce::Font::bold)
                    s << "{B:" << t.text << "}";
                else if (t.fontStyle == juce::Font::italic)
                    s << "{I:" << t.text << "}";
                else
                    s << t.text;
            }
        }
        return s;
    }

    // The trailing arguments are the continuation state: whether earlier content exists, the last
    // heading level and whether a rule ended it, here all empty.
    juce::String parse (const juce::String& text, bool user = false)
    {
        return describe (SimpleMarkdownParser::parseMarkdownForStreaming (text, user, false, 0, false));
    }

    struct Case
    {
        const char* name;
        const char* input;
        const char* expected;
    };

    // Covers most of the dialect in one answer and holds nine blank-line breaks, the split points
    // of the segmentation test.
    const char* const sampleAnswer =
        "# Mix review\n\n"
        "Your mix is **close**, but the *low end* needs work.\n\n"
        "## Levels\n\n"
        "- Integrated loudness: **-9.8 LUFS**\n"
        "- True peak: `+0.4 dBTP`\n"
        "  which will clip after encoding\n"
        "  - lower the ceiling to -1 dBTP\n\n"
        "## Tonal balance\n\n"
        "| Band | Level | Target |\n"
        "|:-----|------:|:------:|\n"
        "| Sub | -18 dB | -20 dB |\n"
        "| Air | -31 dB | -28 dB |\n\n"
        "1. Cut 2 dB at 60 Hz\n"
        "2. Add **air** above 12 kHz\n\n"
        "---\n\n"
        "### Next steps\n"
        "**Checklist:**\n"
        "*Compare against a reference at equal loudness.*\n"
        "See https://example.com/loudness-guide). or [the guide](https://example.com/guide).\n\n"
        "#### Notes\n"
        "Unclosed **bold to the end";
}

TEST (MarkdownParser, DialectEdgeCases)
{
    // In expected strings a bare / is a 16-point newline and /n one of n points. Two level-2
    // headings get a rule between blank lines, with or without blank lines between them in the
    // input.
    const Case cases[] = {
        { "two level-2 headings get a divider", "## A\n## B", "{H2:A}//---//{H2:B}" },
        { "with blank lines between them too", "## A\n\n## B", "{H2:A}//---//{H2:B}" },
        { "level 1 then level 2 gets none", "# A\n## B", "{H1:A}//{H2:B}" },
        { "level 4 never gets one", "Intro\n#### D", "Intro//{H4:D}" },
        { "a heading after a rule gets none", "Text\n---\n## A", "Text/---//{H2:A}" },
        { "seven hashes are not a heading", "####### x", "####### x" },
        { "a lone hash is an empty heading", "#", "" },
        { "rules of three or more", "---\n***\n___", "---//---//---/" },
        { "two dashes and spaced dashes stay text", "--\n- - -", "--/{*0}- -" },
        { "numbered item without markup is bold", "1. Cut the lows", "{#0:1. }{B:Cut the lows}" },
        { "numbered item with a bold pair", "2) Cut **60 Hz** now", "{#0:2) }Cut {B:60 Hz} now" },
        { "consecutive numbered items get a blank line", "1. a\n2. b", "{#0:1. }{B:a}//{#0:2. }{B:b}" },
        { "consecutive bullets get a 4-point spacer", "- a\n- b", "{*0}a//4{*0}b" },
        { "an indented line continues a bullet", "- a\n  more", "{*0}a/~0more" },
        { "nested bullets keep their level", "- a\n    - b", "{*0}a//4{*2}b" },
        { "a blank line ends the bullet context", "- a\n\n  para", "{*0}a//  para" },
        { "bold heading line", "**Summary**", "{H3s:      Summary}" },
        { "bold heading line with a colon", "**Summary**:\nNext", "{H3s:      Summary:}//10Next" },
        { "bold pair followed by words is a paragraph", "**Summary** of it", "{B:Summary} of it" },
        { "italic deck line", "*A quiet note*", "{I:A quiet note}" },
        { "bare URL drops a closing bracket and dot", "See https://example.com/a).", "See {L:https://example.com/a>https://example.com/a})." },
        { "a scheme alone stays text", "go https:// now", "go https:// now" },
        { "URL in backquotes is a link", "`https://example.com/x`", "{L:https://example.com/x>https://example.com/x}" },
        { "code run", "Use `ratio 4:1` here", "Use {C:ratio 4:1} here" },
        { "markdown link", "[guide](https://example.com/g)", "{L:guide>https://example.com/g}" },
        { "label without a directly following target", "[guide] (x)", "[guide] (x)" },
        { "label without a closing bracket", "[guide](notes", "[guide](notes" },
        { "cut off inside bold", "Turn it **down a bit", "Turn it {B:down a bit}" },
        { "unclosed italic and code run to the end", "a *b c\n`d e", "a {I:b c}/{C:d e}" },
        { "strikethrough and hash stay literal", "~~old~~ #1", "~~old~~ #1" },
        { "table rows leave the text", "Before\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter", "Before//After" },
        { "CRLF line breaks", "a\r\nb", "a/b" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parse (c.input), juce::String (c.expected)) << c.name;
}

TEST (MarkdownParser, HeadingAtStartNeedsPrecedingContentForADivider)
{
    // Alone, a level-2 heading gets no divider.
    EXPECT_EQ (describe (SimpleMarkdownParser::parseMarkdownForStreaming ("## A", false, false, 0, false)), "{H2:A}");
    // With earlier content flagged it gets one, as a second ## after a first does.
    EXPECT_EQ (describe (SimpleMarkdownParser::parseMarkdownForStreaming ("## A", false, true, 0, false)), "---//{H2:A}");
    // A rule that ended the earlier part suppresses the divider.
    EXPECT_EQ (describe (SimpleMarkdownParser::parseMarkdownForStreaming ("## A", false, true, 0, true)), "{H2:A}");
    // So does an earlier level-1 heading, as # A then ## B shows in the table above.
    EXPECT_EQ (describe (SimpleMarkdownParser::parseMarkdownForStreaming ("## A", false, true, 1, false)), "{H2:A}");
}

TEST (MarkdownParser, TablesComeOnlyFromTheTablePass)
{
    // The first case keeps only the table, counting the short | 4 | row. A header whose next line
    // has a cell without a dash, or that has no next line, comes back as text lines.
    const Case cases[] = {
        { "one table with alignments", "Intro\n| a | b | c |\n|:--|--:|:-:|\n| 1 | 2 | 3 |\n| 4 |\nAfter", "[table a,b,c rows=2 LRC]/" },
        { "separator cell without a dash", "| a | b |\n| x | - |\n| 1 | 2 |", "| a | b |/| x | - |/| 1 | 2 |" },
        { "no second line", "| a | b |", "| a | b |" },
        { "a table in the middle of a line is not one", "x | a | b |\n", "" },
        { "indented table is not found here", "  | a | b |\n  |---|---|", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describe (SimpleMarkdownParser::parseTablesOnly (c.input, false)), juce::String (c.expected)) << c.name;

    const auto tables = SimpleMarkdownParser::parseTablesOnly (sampleAnswer, false);
    // Two tokens: the answer's one table and the newline after it.
    ASSERT_EQ (tables.size(), 2u);
    // rows excludes the header line, so index 1 is the Air row.
    EXPECT_EQ (tables[0].tableData->rows[1], juce::StringArray ({ "Air", "-31 dB", "-28 dB" }));
    // The streaming parse leaves table rows out, so the Sub cell does not appear in it.
    EXPECT_FALSE (parse (sampleAnswer).contains ("Sub"));
}

TEST (MarkdownParser, ProcessTableReturnsTheTextAfterTheTable)
{
    std::vector<TextToken> out;
    // The table consumes its three CRLF lines, and the rest is returned untouched, CRLF included.
    EXPECT_EQ (SimpleMarkdownParser::processTable ("| a |\r\n|---|\r\n| 1 |\r\nrest\r\n", out, true), "rest\r\n");
    ASSERT_EQ (out.size(), 2u);
    // With the role flag set the table token is white, as user-role text is below.
    EXPECT_EQ (out[0].colour, juce::Colours::white);
    EXPECT_TRUE (out[1].isNewline());
}

TEST (MarkdownParser, ColoursFollowTheRoleAndTheThemeOfTheParse)
{
    // Tokens are plain text, bold, the space and the link, so indices 0, 1 and 3 give body, bold
    // and link colours.
    const auto assistant = SimpleMarkdownParser::parseMarkdownForStreaming ("plain **bold** [l](https://a.b/c)", false, false, 0, false);
    ASSERT_EQ (assistant.size(), 4u);
    EXPECT_EQ (assistant[0].colour, ZozereDidadi::textBody);
    EXPECT_EQ (assistant[1].colour, ZozereDidadi::textPrimary);
    EXPECT_EQ (assistant[3].colour, juce::Colour (0xff3b82f6));

    // Here index 1 is the code run, 4 the newline and 5 the rule.
    const auto user = SimpleMarkdownParser::parseMarkdownForStreaming ("plain `code` [l](https://a.b/c)\n---", true, false, 0, false);
    EXPECT_EQ (user[0].colour, juce::Colours::white);
    EXPECT_EQ (user[1].colour, ZozereDidadi::userMessageCode);
    EXPECT_EQ (user[3].colour, juce::Colour (0xff93c5fd));
    EXPECT_EQ (user[5].colour, juce::Colour (0xff4b5563));

    ZozereDidadi::setTheme (ThemeType::Dark);
    // Colours are fixed when a parse runs: this one takes the Dark body colour, while the earlier
    // parse keeps Light's after the switch.
    const auto dark = SimpleMarkdownParser::parseMarkdownForStreaming ("plain", false, false, 0, false);
    // The theme goes back to Light, the one the earlier parses ran under, so later tests see it
    // unchanged.
    ZozereDidadi::setTheme (ThemeType::Light);
    EXPECT_EQ (dark[0].colour, ZozereDidadi::Dark.textBody);
    EXPECT_EQ (assistant[0].colour, ZozereDidadi::Light.textBody);
}

TEST (MarkdownParser, SanitisingDropsOnlyTheCharactersTheLayoutCannotTake)
{
    // The string holds a BEL control character and an unpaired high surrogate, both dropped, plus
    // tab, newline, CR and a code point beyond the basic plane, all kept.
    juce::String bad ("ab");
    bad << juce::String::charToString (7) << "c" << juce::String::charToString (0xd800) << "\t\n\r"
        << juce::String::charToString (0x1f3b5);
    juce::String expected ("abc\t\n\r");
    expected << juce::String::charToString (0x1f3b5);
    EXPECT_EQ (SimpleMarkdownParser::sanitizeTextForLayout (bad), expected);
    // Text with nothing to drop comes back equal.
    EXPECT_EQ (SimpleMarkdownParser::sanitizeTextForLayout ("clean"), "clean");
}

TEST (MarkdownParser, ListIndentsAndHangingIndent)
{
    TextToken marker;
    marker.isBulletItem = true;
    marker.listLevel = 1;
    marker.text = kBulletGlyph + "  ";
    TextToken continuation;
    continuation.isListContinuation = true;
    continuation.listLevel = 2;
    // A level-1 bullet marker indents 10 characters and a level-2 continuation 17; a default token
    // indents nothing and has no hanging indent.
    EXPECT_EQ (listIndentString (marker).length(), 10);
    EXPECT_EQ (listIndentString (continuation).length(), 17);
    EXPECT_EQ (listIndentString (TextToken()), "");
    EXPECT_GT (listItemHangingIndentPx (marker), 0.0f);
    EXPECT_EQ (listItemHangingIndentPx (TextToken()), 0.0f);
}

// The bubbles parse a streaming answer in segments cut after blank lines; each segment carries
// the heading and rule state of the one before. Together they must give one parse's tokens.
TEST (MarkdownParser, SegmentedParseEqualsOneParseAtEverySplitPoint)
{
    const juce::String text (sampleAnswer);
    const auto whole = SimpleMarkdownParser::parseMarkdownForStreaming (text, false, false, 0, false);


    int splits = 0;
    // Each pass splits just after one blank line; searching from at + 1 moves on to the next
    // break.
    for (int at = text.indexOf ("\n\n"); at >= 0; at = text.indexOf (at + 1, "\n\n"))
    {
        // The first segment keeps the blank line, so the second starts at the following text.
        const auto first = SimpleMarkdownParser::parseMarkdownForStreaming (text.substring (0, at + 2), false, false, 0, false);
        int level = 0;
        bool rule = false;
        // continuationStateAfter reads the last heading level and rule state from the first
        // segment's tokens.
        SimpleMarkdownParser::continuationStateAfter (first, level, rule);
        auto joined = first;
        // The second segment is flagged as having earlier content and given that state, which
        // decides its heading dividers.
        const auto second = SimpleMarkdownParser::parseMarkdownForStreaming (text.substring (at + 2), false, true, level, rule);
        joined.insert (joined.end(), second.begin(), second.end());
        // Token vectors are compared whole; on failure both are printed in describe form.
        EXPECT_TRUE (joined == whole) << "split after byte " << at << "\n" << describe (joined) << "\n" << describe (whole);
        ++splits;
    }
    // sampleAnswer has nine breaks, so requiring at least eight shows the loop actually ran over
    // them.
    EXPECT_GE (splits, 8);
}

TEST (MarkdownParser, ServiceDeliversOnTheMessageThreadInOrder)
{
    std::vector<juce::String> received;
    {
        // Three parses are queued at once; results must come back on the message thread in
        // submission order.
        MarkdownParserService service;
        for (auto* text : { "x **a**", "b", "- c" })
            service.parseAsync (text, false, [&received] (std::vector<TextToken> tokens)
            {
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                received.push_back (describe (tokens));
            });
        // The wait runs while the service is still in scope.
        testsupport::runUntil ([&] { return received.size() == 3; }, 5000);
    }
    EXPECT_EQ (received, (std::vector<juce::String> { "x {B:a}", "b", "{*0}c" }));
}

TEST (MarkdownParser, ServiceDropsResultsOnceItIsGone)
{
    bool called = false;
    {
        MarkdownParserService service;
        // The service is destroyed right after queuing a long parse.
        service.parseAsync (sampleAnswer, false, [&called] (std::vector<TextToken>) { called = true; });
    }
    // Pumping afterwards gives a late result the chance to arrive; the callback must still not
    // run.
    testsupport::pump (200);
    EXPECT_FALSE (called);
}
