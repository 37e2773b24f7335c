// The inline forms of one line and the pipe tables.
#include "ui/markdown/SimpleMarkdownParser.h"

#include "ui/markdown/MarkdownText.h"
#include "ui/look/Theme.h"

#include <map>

namespace
{
    using namespace MarkdownText;
    constexpr size_t npos = WideText::npos;

    // The cache is keyed by the pointer, not the characters. Each literal gets its own entry, and
    // the returned reference stays valid because std::map does not move its nodes when new keys
    // are added.
    const WideText& wide (const char* ascii)
    {
        // A handful of fixed markers, converted once per thread.
        thread_local std::map<const char*, WideText> cache;
        auto& w = cache[ascii];
        if (w.empty())
            w = toWide (ascii);
        return w;
    }

    // True when marker occurs at pos; for example "**" at pos 3 of "abc**x".
    bool startsAt (const WideText& w, size_t pos, const WideText& marker)
    {
        return w.compare (pos, marker.size(), marker) == 0;
    }

    bool startsWithIgnoreCase (const juce::String& s, const char* prefix)
    {
        return s.startsWithIgnoreCase (prefix);
    }

    TextToken run (const WideText& w, size_t begin, size_t end, int style, juce::Colour colour)
    {
        TextToken t;
        t.text = fromWide (w, begin, end);
        t.fontStyle = style;
        t.colour = colour;
        return t;
    }

    // Index of the next line break at or after from, or the text length when there is none, so the
    // result is always a usable end for run.
    size_t lineEndFrom (const WideText& w, size_t from)
    {
        const auto p = w.find ((juce::juce_wchar) '\n', from);
        return p == npos ? w.size() : p;
    }

    bool endsBareUrl (juce::juce_wchar c)
    {
        return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == ')'
            || c == '<' || c == '>' || c == ']' || c == '}';
    }

    bool isTrailingPunctuation (juce::juce_wchar c)
    {
        return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
    }

    // Drops at most one outer bar on each side, then splits on every remaining bar and trims each
    // cell. For example "| a | b |" gives "a" and "b", and "a||b" gives "a", an empty cell and
    // "b".
    juce::StringArray splitCells (juce::String line)
    {
        line = line.trim();
        if (line.startsWithChar ('|'))
            line = line.substring (1);
        if (line.endsWithChar ('|'))
            line = line.dropLastCharacters (1);

        juce::StringArray cells;
        int start = 0;
        for (;;)
        {
            const int bar = line.indexOfChar (start, '|');
            if (bar < 0)
            {
                cells.add (line.substring (start).trim());
                break;
            }
            cells.add (line.substring (start, bar).trim());
            start = bar + 1;
        }
        return cells;
    }

    juce::Colour tableTextColour (bool user) { return user ? juce::Colours::white : ZozereDidadi::textPrimary; }

    // Separates a table token from the text that follows it.
    TextToken tableNewline (bool user)
    {
        TextToken t;
        t.text = "\n";
        t.colour = tableTextColour (user);
        return t;
    }
}

// Scans one position at a time and tries, in order, bold "**", italic "*", code "`", a
// "[label](target)" link, a bare URL, and otherwise plain text. "**" must be tested before "*", or
// bold would read as two empty italic runs. Each branch moves pos past what it used, so the loop
// always ends.
void SimpleMarkdownParser::parseInlineMarkdownForStreaming (const juce::String& line, bool isUserMessage,
                                                            std::vector<TextToken>& out)
{
    const auto w = toWide (line);
    const size_t n = w.size();
    const auto boldColour = isUserMessage ? juce::Colours::white : ZozereDidadi::textPrimary;
    const auto bodyColour = isUserMessage ? juce::Colours::white : ZozereDidadi::textBody;
    const auto codeColour = isUserMessage ? ZozereDidadi::userMessageCode : ZozereDidadi::textPrimary;
    const auto& bold = wide ("**");
    const auto& https = wide ("https://");
    const auto& http = wide ("http://");

    size_t pos = 0;
    while (pos < n)
    {
        const auto c = w[pos];

        if (startsAt (w, pos, bold))
        {
            // The closing "**" is searched in the rest of the whole string, not only in the
            // current line.
            if (const auto close = w.find (bold, pos + 2); close != npos)
            {
                out.push_back (run (w, pos + 2, close, juce::Font::bold, boldColour));
                pos = close + 2;
            }
            else
            {
                // still streaming: bold to the end of the line
                const auto end = lineEndFrom (w, pos + 2);
                // A lone "**" at the end of a line adds no empty bold run.
                if (end > pos + 2)
                    out.push_back (run (w, pos + 2, end, juce::Font::bold, boldColour));
                pos = end;
            }
            continue;
        }

        // "*a*" gives italic "a"; an unmatched "*" italicises the rest of its line.
        if (c == '*')
        {
            if (const auto close = w.find ((juce::juce_wchar) '*', pos + 1); close != npos)
            {
                out.push_back (run (w, pos + 1, close, juce::Font::italic, bodyColour));
                pos = close + 1;
            }
            else
            {
                const auto end = lineEndFrom (w, pos + 1);
                if (end > pos + 1)
                    out.push_back (run (w, pos + 1, end, juce::Font::italic, bodyColour));
                pos = end;
            }
            continue;
        }

        if (c == '`')
        {
            const auto close = w.find ((juce::juce_wchar) '`', pos + 1);
            // An unclosed code span runs to the end of the line. next then equals innerEnd, so the
            // line break itself is left for the plain-text branch.
            const auto innerEnd = close != npos ? close : lineEndFrom (w, pos + 1);
            const auto next = close != npos ? close + 1 : innerEnd;
            if (close != npos || innerEnd > pos + 1)
            {
                const auto inner = fromWide (w, pos + 1, innerEnd);
                const auto trimmed = inner.trim();
                // A code span whose trimmed content starts with a URL scheme becomes a link, with
                // the trimmed content as both label and target.
                if (startsWithIgnoreCase (trimmed, "https://") || startsWithIgnoreCase (trimmed, "http://"))
                    out.push_back (makeLinkToken (trimmed, trimmed, isUserMessage));
                else
                {
                    auto code = run (w, pos + 1, innerEnd, 0, codeColour);
                    code.isCode = true;
                    out.push_back (code);
                }
            }
            pos = next;
            continue;
        }

        if (c == '[')
        {
            const auto closeLabel = w.find ((juce::juce_wchar) ']', pos + 1);
            // The label and target must be non-empty and the ")" must follow "](" directly. For
            // example "[a](b)" gives closeLabel 2 and closeTarget 5, and pos moves to 6. Anything
            // else falls through to the URL test and then to plain text.
            if (closeLabel != npos && closeLabel + 1 < n && w[closeLabel + 1] == '(')
            {
                const auto closeTarget = w.find ((juce::juce_wchar) ')', closeLabel + 2);
                if (closeTarget != npos && closeLabel > pos + 1 && closeTarget > closeLabel + 2)
                {
                    out.push_back (makeLinkToken (fromWide (w, pos + 1, closeLabel),
                                                  fromWide (w, closeLabel + 2, closeTarget), isUserMessage));
                    pos = closeTarget + 1;
                    continue;
                }
            }
        }

        if (startsAt (w, pos, https) || startsAt (w, pos, http))
        {
            auto end = pos;
            while (end < n && ! endsBareUrl (w[end]))
                ++end;
            // Only punctuation is stripped here; the characters in endsBareUrl already stopped the
            // scan.
            while (end > pos && isTrailingPunctuation (w[end - 1]))
                --end;
            if (end - pos > 8)
            {
                const auto url = fromWide (w, pos, end);
                out.push_back (makeLinkToken (url, url, isUserMessage));
                pos = end;
                continue;
            }
        }

        // Plain text up to the next place a construct could start.
        auto stop = n;
        // find gives npos when a marker is absent, and taking the minimum with n keeps stop inside
        // the text.
        for (auto marker : { (juce::juce_wchar) '*', (juce::juce_wchar) '`', (juce::juce_wchar) '[' })
            stop = std::min (stop, std::min (n, w.find (marker, pos)));
        stop = std::min ({ stop, std::min (n, w.find (https, pos)), std::min (n, w.find (http, pos)) });
        // pos sits on a marker that formed nothing, such as a lone "[". Taking one character keeps
        // the loop moving.
        if (stop == pos)
            stop = pos + 1;
        out.push_back (run (w, pos, stop, 0, bodyColour));
        pos = stop;
    }
}

// The second bar is searched from index 1 of the trimmed first line. "|a|" qualifies and "|ab"
// does not.
bool SimpleMarkdownParser::isTable (const juce::String& text)
{
    if (text.length() < 3 || ! text.startsWithChar ('|'))
        return false;
    const int lineEnd = text.indexOfChar ('\n');
    const auto first = (lineEnd < 0 ? text : text.substring (0, lineEnd)).trim();
    return first.indexOfChar (1, '|') > 0;
}

// Needs a header line and then a separator line that starts with "|" and whose non-empty cells
// each contain "-". Body rows follow while lines start with "|" after trimming. The returned
// remainder begins at the first line after the table.
juce::String SimpleMarkdownParser::processTable (const juce::String& text, std::vector<TextToken>& out, bool isUserMessage)
{
    // Lines with the pointer where each starts, so the rest is an exact suffix of the text.
    juce::StringArray lines;
    std::vector<juce::CharPointer_UTF8> starts;
    {
        auto p = text.getCharPointer();
        auto lineStart = p;
        for (;;)
        {
            const auto c = *p;
            if (c == '\n' || c == 0)
            {
                auto line = juce::String (lineStart, p);
                // CRLF text gives the same cells as LF text.
                if (line.endsWithChar ('\r'))
                    line = line.dropLastCharacters (1);
                lines.add (line);
                starts.push_back (lineStart);
                if (c == 0)
                    break;
                ++p;
                lineStart = p;
                if (lineStart.isEmpty())
                    break; // a final line break ends the text; no empty line after it
                continue;
            }
            ++p;
        }
    }
    // The exact suffix of text starting at the line after lineIndex, or empty when lineIndex is
    // the last line.
    auto restAfterLine = [&] (int lineIndex)
    {
        return (size_t) (lineIndex + 1) < starts.size() ? juce::String (starts[(size_t) lineIndex + 1]) : juce::String();
    };

    // Emits only the first line as plain text and returns everything after it, so the caller
    // resumes scanning on the next line.
    auto notATable = [&]
    {
        TextToken t;
        t.text = lines[0];
        t.colour = tableTextColour (isUserMessage);
        out.push_back (t);
        const auto rest = restAfterLine (0);
        if (rest.isNotEmpty())
            out.push_back (tableNewline (isUserMessage));
        return rest;
    };

    if (lines.size() < 2 || ! lines[1].trim().startsWithChar ('|'))
        return notATable();

    auto table = std::make_shared<TableData>();
    table->headers = splitCells (lines[0]);
    // ":-:" gives Center, "-:" gives Right and anything else with a dash gives Left;
    // "|:--|--:|:-:|" gives Left, Right, Center. Empty cells add no alignment, so alignments can
    // be shorter than headers.
    for (const auto& cell : splitCells (lines[1]))
    {
        if (cell.isEmpty())
            continue;
        if (! cell.containsChar ('-'))
            return notATable();
        if (cell.startsWithChar (':') && cell.endsWithChar (':') && cell.length() > 1)
            table->alignments.push_back (TableData::Alignment::Center);
        else if (cell.endsWithChar (':'))
            table->alignments.push_back (TableData::Alignment::Right);
        else
            table->alignments.push_back (TableData::Alignment::Left);
    }

    // With no body rows the remainder starts right after the separator line.
    int last = 1;
    for (int i = 2; i < lines.size() && lines[i].trim().startsWithChar ('|'); ++i)
    {
        table->rows.push_back (splitCells (lines[i]));
        last = i;
    }

    const auto rest = restAfterLine (last);
    if (table->headers.isEmpty())
        return rest;

    TextToken token;
    token.isTable = true;
    token.colour = tableTextColour (isUserMessage);
    token.tableData = table;
    out.push_back (token);
    if (rest.isNotEmpty())
        out.push_back (tableNewline (isUserMessage));
    return rest;
}

// Only a "|" in the first column of a line is tried as a table; every other line is skipped whole.
std::vector<TextToken> SimpleMarkdownParser::parseTablesOnly (const juce::String& text, bool isUserMessage)
{
    std::vector<TextToken> out;
    // A table begins with "|" in the first column of a line.
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        if (*p == '|')
        {
            const juce::String from (p);
            if (isTable (from))
            {
                const auto rest = processTable (from, out, isUserMessage);
                auto next = p;
                // The remainder is an exact suffix of from, so the length difference is the number
                // of characters the table used. For example 30 minus 10 means advancing 20. jmax
                // ensures at least one step.
                for (int consumed = juce::jmax (1, from.length() - rest.length()); consumed > 0 && ! next.isEmpty(); --consumed)
                    ++next;
                p = next;
                continue;
            }
        }
        // Moves past this line and its line break to the first column of the next line.
        while (! p.isEmpty() && *p != '\n')
            ++p;
        if (! p.isEmpty())
            ++p;
    }
    return out;
}
