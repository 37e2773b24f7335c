/*
 * Converts between juce::String and code-point arrays, splits text into lines and recognises table
 * rows, both on strings and on raw UTF-8 bytes.
 */
#include "ui/markdown/MarkdownText.h"

namespace MarkdownText
{
    WideText toWide (const juce::String& s)
    {
        WideText w;
        // The UTF-8 byte count is an upper bound on the code-point count, since each code point
        // takes at least one byte.
        w.reserve ((size_t) s.getNumBytesAsUTF8());
        for (auto p = s.getCharPointer(); ! p.isEmpty();)
            w.push_back (p.getAndAdvance());
        return w;
    }

    juce::String fromWide (const WideText& w, size_t begin, size_t end)
    {
        if (end <= begin)
            return {};
        return juce::String (juce::CharPointer_UTF32 (w.data() + begin), end - begin);
    }

    juce::StringArray splitLines (const juce::String& text)
    {
        juce::StringArray lines;
        const char* const data = text.toRawUTF8();
        const char* start = data;
        // Scans raw bytes: '\n' and '\r' never occur inside a multi-byte UTF-8 sequence, so
        // splitting on them keeps characters whole. Example: "a\r\nb\n" gives "a", "b" and "", and
        // empty text gives one empty line.
        for (const char* p = data;; ++p)
        {
            if (*p == '\n' || *p == 0)
            {
                const char* end = p;
                if (end > start && end[-1] == '\r')
                    --end;
                lines.add (juce::String::fromUTF8 (start, (int) (end - start)));
                if (*p == 0)
                    break;
                start = p + 1;
            }
        }
        return lines;
    }

    bool isTableRowLine (const juce::String& trimmedLine)
    {
        // The search starts after the leading bar, so "|" alone fails while "|a|" passes.
        return trimmedLine.startsWithChar ('|') && trimmedLine.indexOfChar (1, '|') > 0;
    }

    bool isTableRowLine (const char* begin, const char* end)
    {
        // Only spaces, tabs and carriage returns are skipped before the first bar.
        while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r'))
            ++begin;
        if (begin == end || *begin != '|')
            return false;
        for (const char* p = begin + 1; p < end; ++p)
            if (*p == '|')
                return true;
        return false;
    }
}
