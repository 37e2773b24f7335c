/*
 * Maps points on a bubble's laid-out text to indices into the layout's plain text, and keeps a
 * selection as an anchor and an end index there. characterIndexAt finds the placed text item under
 * the point, asks characterInLayout for the glyph inside that item's layout and adds the item's
 * plainStart; linkAt builds on that index, and the word, all and drag methods set anchor and end
 * directly. selectWordAt, selectAll, clear and dragTo call onChange; beginDrag does not, so the
 * first notice of a drag comes with the first dragTo.
 */
#include "ui/bubble/BubbleTextSelection.h"

namespace
{
    /** The character of a layout under a point (relative to the layout), clamped to its lines. */
    int characterInLayout (const juce::TextLayout& layout, juce::Point<float> p)
    {
        const int numLines = layout.getNumLines();
        if (numLines == 0)
            return 0;
        int l = 0;
        // Takes the first line whose bottom is at or below p.y; a point above the first line maps
        // to the first line, and one below the last line to the last.
        while (l < numLines - 1 && p.y > layout.getLine (l).getLineBoundsY().getEnd())
            ++l;
        const auto& line = layout.getLine (l);
        for (auto* run : line.runs)
            for (int i = 0; i < run->glyphs.size(); ++i)
            {
                const auto& glyph = run->glyphs.getReference (i);
                const float x = line.lineOrigin.x + glyph.anchor.x;
                // Each glyph is split at its midpoint: a point on its left half gives its own
                // index, a point on its right half falls through to the next glyph.
                if (p.x < x + glyph.width / 2.0f)
                    return juce::jmin (run->stringRange.getStart() + i, run->stringRange.getEnd());
            }
        int end = line.stringRange.getEnd();
        // A point past the end of a non-final line gives the index before the line break, so a
        // line covering [10, 20) returns 19; the final line returns its end.
        if (l < numLines - 1)
            end = juce::jmax (line.stringRange.getStart(), end - 1); // before the line break
        return end;
    }

    bool isSpace (juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace (c); }
}

BubbleTextSelection::BubbleTextSelection (const BubbleTextLayout& l, std::function<void()> changed)
    : layout (l), onChange (std::move (changed))
{
}

int BubbleTextSelection::characterIndexAt (juce::Point<float> p, bool clamp) const
{
    const BubbleTextLayout::Item* chosen = nullptr;
    // Items without a layout (tables and newline-only chunks) are skipped. chosen ends as the last
    // text item whose top is at or above p.y, or the first text item when p is above them all, and
    // the scan stops at the first item reaching below p.y.
    for (auto& item : layout.getItems())
    {
        if (item.chunk == nullptr || item.chunk->layout == nullptr)
            continue;
        if (chosen == nullptr || p.y >= item.y)
            chosen = &item;
        if (p.y < item.y + item.height)
            break;
    }
    if (chosen == nullptr)
        return clamp ? 0 : -1;
    // Unclamped lookups reject points outside the chosen item's vertical span or outside [0,
    // width] horizontally.
    if (! clamp && (p.y < chosen->y || p.y > chosen->y + chosen->height || p.x < 0.0f || p.x > layout.getWidth()))
        return -1;
    // The point is made relative to the item's top before the layout lookup, and the result is
    // made global again through plainStart.
    return chosen->plainStart + characterInLayout (*chosen->chunk->layout, { p.x, p.y - chosen->y });
}

juce::String BubbleTextSelection::linkAt (juce::Point<float> p) const
{
    const auto index = characterIndexAt (p, false);
    if (index < 0)
        return {};
    for (auto& item : layout.getItems())
        if (item.chunk != nullptr)
            for (auto& link : item.chunk->links)
                if (index >= item.plainStart + link.start && index < item.plainStart + link.end)
                    return link.url;
    return {};
}

void BubbleTextSelection::selectWordAt (int index)
{
    const auto& text = layout.getPlainText();
    if (index < 0 || index >= text.length())
        return;
    int start = index, stop = index;
    // The word extends both ways up to whitespace. An index on a space selects the word before it:
    // in "ab cd" index 2 gives [0, 2).
    while (start > 0 && ! isSpace (text[start - 1]))
        --start;
    while (stop < text.length() && ! isSpace (text[stop]))
        ++stop;
    anchor = start;
    end = stop;
    onChange();
}

void BubbleTextSelection::selectAll()
{
    anchor = 0;
    // With no items the anchor equals the end, which getRange reports as empty.
    end = layout.getItems().empty() ? 0 : layout.getPlainText().length();
    onChange();
}

void BubbleTextSelection::clear()
{
    // Nothing is selected, so onChange is not called.
    if (anchor < 0 && end < 0)
        return;
    forget();
    onChange();
}

void BubbleTextSelection::beginDrag (int index) noexcept
{
    anchor = end = index;
    dragging = true;
}

void BubbleTextSelection::dragTo (int index)
{
    end = index;
    onChange();
}

juce::Range<int> BubbleTextSelection::getRange() const noexcept
{
    // The anchor lies after the end when the drag went backwards, so the range is put in order.
    if (anchor < 0 || end < 0 || anchor == end)
        return {};
    return { juce::jmin (anchor, end), juce::jmax (anchor, end) };
}

juce::String BubbleTextSelection::getSelectedText() const
{
    const auto range = getRange();
    if (range.isEmpty())
        return {};
    return layout.getPlainText().substring (range.getStart(), range.getEnd());
}
