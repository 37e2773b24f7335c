/*
 * Turns streaming message text into laid-out pieces, redoing little on each update. update splits
 * the text at newlines into alternating regions of table rows and other lines, keeping one Block
 * per region. Text blocks commit chunks at blank lines and re-lay only their uncommitted tail;
 * table blocks are re-parsed when their end moves. place() stacks chunks and tables into items
 * with y offsets and plain-text positions. It keeps a prefix of items that can no longer change,
 * so each call redoes only the end. configure drops all blocks when the look inputs change, and
 * reset also forgets the regions.
 */
#include "ui/bubble/BubbleTextLayout.h"

#include "ui/bubble/BubbleTextRendering.h"
#include "ui/markdown/MarkdownText.h"
#include "ui/markdown/SimpleMarkdownParser.h"
#include "ui/look/Typography.h"

namespace
{
    // tableGap is scaled space above and below each table; unmeasuredGap is the seam used when
    // there are no newlines or the probe cannot be measured.
    constexpr float tableGap = 12.0f;
    constexpr float unmeasuredGap = 10.0f;

    juce::String slice (const std::string& text, size_t begin, size_t end)
    {
        return juce::String::fromUTF8 (text.data() + begin, (int) (end - begin));
    }

    void appendRunsAsText (const std::vector<TextToken>& tokens, juce::String& out)
    {
        for (const auto& t : tokens)
            if (! t.isTable)
                out << listIndentString (t) << SimpleMarkdownParser::sanitizeTextForLayout (t.text);
    }

    void appendTableAsText (const TableData& table, juce::String& out)
    {
        // Each table becomes tab-separated lines, headers first, with "**" and "`" removed and the
        // cells trimmed.
        auto line = [&out] (const juce::StringArray& cells)
        {
            juce::StringArray clean;
            for (const auto& c : cells)
                clean.add (c.replace ("**", "").replace ("`", "").trim());
            out << clean.joinIntoString ("\t") << "\n";
        };
        line (table.headers);
        for (const auto& row : table.rows)
            line (row);
    }
}

void BubbleTextLayout::configure (bool user, float newScale, float newWidth)
{
    const auto generation = getTypographyGeneration();
    // Calling this on every layout pass is cheap when nothing changed. Regions and completeEnd are
    // kept, so the next update rebuilds every block from them.
    if (user == isUser && juce::approximatelyEqual (newScale, scale) && std::abs (newWidth - width) < 0.5f
        && generation == typographyGeneration)
        return;
    isUser = user;
    scale = newScale;
    width = newWidth;
    typographyGeneration = generation;
    blocks.clear();
    resetPlacement();
    seamCache.clear();
    plainTextValid = false;
}

void BubbleTextLayout::reset()
{
    regions.clear();
    completeEnd = 0;
    blocks.clear();
    resetPlacement();
    contentHeight = 0.0f;
    numTables = 0;
    plainTextValid = false;
}

void BubbleTextLayout::update (const std::string& text)
{
    // Earlier text is assumed unchanged; only text shorter than the classified part triggers a
    // full reset.
    if (text.size() < completeEnd)
        reset();

    // Complete lines are classified once; only the line still being written is looked at again.
    for (auto nl = text.find ('\n', completeEnd); nl != std::string::npos; nl = text.find ('\n', completeEnd))
    {
        // The line is classified without its newline, but the region's end includes the newline.
        // For "a\n|x|\n|y|\nb", the regions are text [0,2) and table [2,10), and the partial "b"
        // becomes a third, text region [10,11).
        const bool tableRow = MarkdownText::isTableRowLine (text.data() + completeEnd, text.data() + nl);
        if (regions.empty() || regions.back().isTable != tableRow)
            regions.push_back ({ tableRow, completeEnd, nl + 1 });
        else
            regions.back().end = nl + 1;
        completeEnd = nl + 1;
    }

    // The line still being written joins the last region or, as a different kind, follows it.
    const bool hasPartial = completeEnd < text.size();
    const bool partialIsTable = hasPartial && MarkdownText::isTableRowLine (text.data() + completeEnd, text.data() + text.size());
    const bool partialJoins = hasPartial && ! regions.empty() && regions.back().isTable == partialIsTable;
    // regionAt gives the complete regions, with the partial line folded into the last one or
    // appended as an extra region.
    const size_t regionCount = regions.size() + (hasPartial && ! partialJoins ? 1 : 0);
    auto regionAt = [&] (size_t i) -> Region
    {
        if (i < regions.size())
        {
            auto r = regions[i];
            if (partialJoins && i + 1 == regions.size())
                r.end = text.size();
            return r;
        }
        return { partialIsTable, completeEnd, text.size() };
    };

    // Only the last blocks can differ: a line being written can turn from text into a table row,
    // and the block it made goes.
    size_t keep = std::min (blocks.size(), regionCount);
    for (size_t i = keep >= 2 ? keep - 2 : 0; i < keep; ++i)
    {
        const auto r = regionAt (i);
        if (blocks[i].isTable != r.isTable || blocks[i].begin != r.begin)
        {
            keep = i;
            break;
        }
    }
    // If placed items came from a block that was just dropped, the cached placement prefix is no
    // longer valid.
    if (keep < prefixBlock || (keep == prefixBlock && prefixChunk > 0))
        resetPlacement();
    // The last kept block is revisited because its end may have grown.
    const size_t firstToUpdate = keep > 0 ? keep - 1 : 0;
    blocks.resize (keep);

    for (size_t i = firstToUpdate; i < regionCount; ++i)
    {
        const auto r = regionAt (i);
        if (i >= blocks.size())
        {
            Block b;
            b.isTable = r.isTable;
            // A new block starts with all its cursors at its beginning.
            b.begin = b.committedEnd = b.scanFrom = b.parsedEnd = r.begin;
            blocks.push_back (std::move (b));
        }
        auto& block = blocks[i];
        const bool isLast = i + 1 == regionCount;
        // Skipped blocks have nothing to do: tables are parsed by their end, and closed or last
        // text blocks with the same end are unchanged. A non-last open block still runs so that it
        // can close.
        if (block.end == r.end && (block.isTable || block.closed || isLast))
            continue;
        block.end = r.end;
        if (block.isTable)
            updateTableBlock (text, block);
        else
            updateTextBlock (text, block, isLast);
    }

    place();
}

const BubbleTextLayout::Chunk* BubbleTextLayout::lastCommittedChunkBefore (size_t blockIndex) const
{
    // Walks backwards past table blocks and empty text blocks to find the chunk whose parse state
    // carries over.
    for (size_t i = blockIndex; i-- > 0;)
        if (! blocks[i].isTable && ! blocks[i].chunks.empty())
            return blocks[i].chunks.back().get();
    return nullptr;
}

void BubbleTextLayout::updateTextBlock (const std::string& text, Block& block, bool isLast)
{
    // block must be an element of blocks; its index comes from pointer arithmetic.
    const auto blockIndex = (size_t) (&block - blocks.data());

    // Commit everything up to and including the last blank line seen so far.
    size_t commitTo = block.committedEnd;
    // Commits up to just after the last "\n\n" that lies fully inside the block.
    for (auto at = text.find ("\n\n", block.scanFrom); at != std::string::npos && at + 2 <= block.end;
         at = text.find ("\n\n", at + 1))
        commitTo = at + 2;
    // The next scan starts one byte before the end, so a blank line split across updates is still
    // found: a newline at byte 9 plus a new one at byte 10 matches at 9.
    block.scanFrom = std::max (block.begin, block.end > 0 ? block.end - 1 : 0);
    // A block that is not last is followed by another region, so all of it commits and it is
    // final.
    if (! isLast)
    {
        commitTo = block.end;
        block.closed = true;
    }

    auto previous = [&]() -> const Chunk*
    {
        return ! block.chunks.empty() ? block.chunks.back().get() : lastCommittedChunkBefore (blockIndex);
    };
    // This is false only for the first chunk of the first block.
    auto preceded = [&] { return ! block.chunks.empty() || blockIndex > 0; };

    if (commitTo > block.committedEnd)
    {
        // The tail already holds exactly this text when a block closes between updates.
        if (block.tail != nullptr && block.tail->begin == block.committedEnd && block.tail->end == commitTo)
            block.chunks.push_back (std::move (block.tail));
        else
            block.chunks.push_back (makeChunk (text, block.committedEnd, commitTo, previous(), preceded()));
        block.committedEnd = commitTo;
        block.tail.reset();
    }

    if (block.committedEnd < block.end)
    {
        // The tail always spans from the committed end to the block's end and is re-parsed only
        // when that end moved.
        if (block.tail == nullptr || block.tail->end != block.end)
            block.tail = makeChunk (text, block.committedEnd, block.end, previous(), preceded());
    }
    else
    {
        block.tail.reset();
    }
}

void BubbleTextLayout::updateTableBlock (const std::string& text, Block& block)
{
    // Pieces are rebuilt only when the block's end moved.
    if (block.parsedEnd == block.end && ! block.pieces.empty())
        return;
    block.parsedEnd = block.end;

    // Rows may be indented; the table starts at the first "|" of each line.
    juce::String rows;
    for (const auto& line : MarkdownText::splitLines (slice (text, block.begin, block.end)))
        rows << line.trimStart() << "\n";

    const auto tokens = SimpleMarkdownParser::parseTablesOnly (rows, isUser);
    block.pieces.clear();
    std::vector<TextToken> pending;
    auto flushText = [&]
    {
        if (! pending.empty())
        {
            Piece p;
            // Text pieces record the whole block's range, not a range of their own.
            p.text = makeChunkFromTokens (std::move (pending), block.begin, block.end);
            block.pieces.push_back (std::move (p));
            pending.clear();
        }
    };
    for (const auto& t : tokens)
    {
        if (t.isTable)
        {
            flushText();
            Piece p;
            p.table = t.tableData;
            // Without a measuring callback, the height is estimated: at scale 1, a table with 3
            // rows gives 2 + 50 + 147 = 199.
            p.tableHeight = measureTableHeight ? measureTableHeight (*p.table)
                                               : (2.0f + 50.0f + 49.0f * (float) p.table->rows.size()) * scale;
            block.pieces.push_back (std::move (p));
        }
        else if (! (t.isNewline() && pending.empty()))
        {
            pending.push_back (t);
        }
    }
    flushText();
}

std::unique_ptr<BubbleTextLayout::Chunk> BubbleTextLayout::makeChunk (const std::string& text, size_t begin, size_t end,
                                                                       const Chunk* previous, bool precededByContent)
{
    int headingLevel = 0;
    bool endedWithRule = false;
    // The heading level and the rule state at the end of the previous chunk are passed in, so
    // parsing continues across chunk boundaries.
    if (previous != nullptr)
        SimpleMarkdownParser::continuationStateAfter (previous->tokens, headingLevel, endedWithRule);
    auto tokens = SimpleMarkdownParser::parseMarkdownForStreaming (slice (text, begin, end), isUser, precededByContent,
                                                                   headingLevel, endedWithRule);
    return makeChunkFromTokens (std::move (tokens), begin, end);
}

std::unique_ptr<BubbleTextLayout::Chunk> BubbleTextLayout::makeChunkFromTokens (std::vector<TextToken> tokens, size_t begin, size_t end)
{
    auto chunk = std::make_unique<Chunk>();
    chunk->tokens = std::move (tokens);
    chunk->begin = begin;
    chunk->end = end;

    const auto& t = chunk->tokens;
    size_t first = 0, last = t.size();
    // Leading and trailing newlines are kept only as font sizes for the seams; a chunk made only
    // of newlines gets no layout.
    while (first < last && t[first].isNewline())
        chunk->leadingNewlines.push_back (t[first++].fontSize);
    while (last > first && t[last - 1].isNewline())
        --last;
    for (size_t i = last; i < t.size(); ++i)
        chunk->trailingNewlines.push_back (t[i].fontSize);
    chunk->contentBegin = first;
    chunk->contentEnd = last;

    if (first < last)
    {
        juce::AttributedString s;
        appendTokensToAttributedString (t, first, last, isUser, s);
        finishBubbleAttributedString (s, isUser, scale);
        chunk->layout = std::make_unique<juce::TextLayout>();
        createLayoutWithListHangingIndent (*chunk->layout, s, t, first, last, width);
        chunk->plainText = s.getText();

        // Link ranges count positions the same way the plain text is built: list indent plus
        // sanitized text, skipping tables.
        int position = 0;
        for (size_t i = first; i < last; ++i)
        {
            if (t[i].isTable)
                continue;
            position += listIndentString (t[i]).length();
            const int length = SimpleMarkdownParser::sanitizeTextForLayout (t[i].text).length();
            if (t[i].isLink)
                chunk->links.push_back ({ position, position + length, t[i].url });
            position += length;
        }
    }
    return chunk;
}

float BubbleTextLayout::measureTrailingSeamGap (const std::vector<float>& newlineSizes)
{
    if (newlineSizes.empty())
        return unmeasuredGap * scale;
    // The cache key is the list of newline font sizes; configure clears the cache when scale,
    // width or typography change.
    if (auto found = seamCache.find (newlineSizes); found != seamCache.end())
        return found->second;

    // Two probe lines with the newlines between them, laid out the way a chunk is.
    juce::AttributedString probe;
    const auto font = getInterFont (16.0f, 400);
    probe.append ("X", font);
    for (auto size : newlineSizes)
        probe.append ("\n", getInterFont (size, 400));
    probe.append ("X", font);
    finishBubbleAttributedString (probe, isUser, scale);
    juce::TextLayout layout;
    // The very wide width keeps the probe lines from wrapping.
    layout.createLayout (probe, 10000.0f);

    float gap = unmeasuredGap * scale;
    // The gap is measured from the bottom of the first line to the top of the last line, then
    // clamped to at least 0.
    if (layout.getNumLines() >= 2)
        gap = layout.getLine (layout.getNumLines() - 1).getLineBoundsY().getStart()
            - layout.getLine (0).getLineBoundsY().getEnd();
    gap = std::max (0.0f, gap);
    seamCache[newlineSizes] = gap;
    return gap;
}

void BubbleTextLayout::resetPlacement()
{
    prefixBlock = prefixChunk = 0;
    prefixItemCount = 0;
    prefixState = {};
    items.clear();
}

void BubbleTextLayout::placeText (PlacementState& state, const Chunk& c)
{
    // The newlines between chunks add up from the previous chunk's trailing ones and this chunk's
    // leading ones.
    state.pending.insert (state.pending.end(), c.leadingNewlines.begin(), c.leadingNewlines.end());
    if (c.layout == nullptr)
        return;
    // A seam is added only between two pieces of text; after a table, its own gap already
    // separates them.
    if (state.anyContent && ! state.afterTable)
    {
        state.y += measureTrailingSeamGap (state.pending);
        // The plain position advances by at least one, matching the newlines getPlainText pads in
        // between.
        state.plainPosition += juce::jmax (1, (int) state.pending.size());
    }
    items.push_back ({ &c, nullptr, -1, state.y, c.layout->getHeight(), state.plainPosition });
    state.y += c.layout->getHeight();
    state.plainPosition += c.plainText.length();
    state.pending = c.trailingNewlines;
    state.anyContent = true;
    state.afterTable = false;
}

void BubbleTextLayout::placeTableBlock (PlacementState& state, const Block& block)
{
    for (auto& piece : block.pieces)
    {
        if (piece.table == nullptr)
        {
            placeText (state, *piece.text);
            continue;
        }
        // Also above a table that opens the message: the bubble's height counts both gaps.
        state.y += tableGap * scale;
        Item item;
        item.table = piece.table;
        // Table indices run across the whole message, in order.
        item.tableIndex = state.numTables++;
        item.y = state.y;
        item.height = piece.tableHeight;
        items.push_back (item);
        state.y += piece.tableHeight + tableGap * scale;
        // Newlines pending before a table are dropped, and afterTable suppresses the seam before
        // the next text.
        state.pending.clear();
        state.anyContent = true;
        state.afterTable = true;
    }
}

void BubbleTextLayout::place()
{
    plainTextValid = false;
    // Placement resumes from the cached prefix and its saved state.
    items.resize (prefixItemCount);
    auto state = prefixState;

    // Extend the placed prefix by whatever can no longer change: committed chunks, closed blocks.
    while (prefixBlock < blocks.size())
    {
        const auto& block = blocks[prefixBlock];
        if (block.isTable)
        {
            // The last table block can still gain rows, so it stays outside the prefix.
            if (prefixBlock + 1 == blocks.size())
                break;
            placeTableBlock (state, block);
        }
        else
        {
            for (; prefixChunk < block.chunks.size(); ++prefixChunk)
                placeText (state, *block.chunks[prefixChunk]);
            if (! block.closed)
                break;
        }
        ++prefixBlock;
        prefixChunk = 0;
    }
    prefixItemCount = items.size();
    prefixState = state;

    // Then what is still being written.
    for (size_t b = prefixBlock; b < blocks.size(); ++b)
    {
        const auto& block = blocks[b];
        if (block.isTable)
            placeTableBlock (state, block);
        else if (block.tail != nullptr)
            placeText (state, *block.tail);
    }
    contentHeight = state.y;
    numTables = state.numTables;
}

std::vector<const BubbleTextLayout::Chunk*> BubbleTextLayout::getCommittedChunks() const
{
    std::vector<const Chunk*> result;
    for (auto& block : blocks)
        for (auto& chunk : block.chunks)
            result.push_back (chunk.get());
    return result;
}

std::vector<TextToken> BubbleTextLayout::getAllTextTokens() const
{
    std::vector<TextToken> result;
    for (auto& block : blocks)
    {
        if (block.isTable)
            continue;
        for (auto& chunk : block.chunks)
            result.insert (result.end(), chunk->tokens.begin(), chunk->tokens.end());
        if (block.tail != nullptr)
            result.insert (result.end(), block.tail->tokens.begin(), block.tail->tokens.end());
    }
    return result;
}

float BubbleTextLayout::measureUsedWidth() const
{
    float widest = 0.0f;
    for (auto& item : items)
    {
        // Any table makes the bubble use the full width.
        if (item.table != nullptr)
            return width;
        if (item.chunk == nullptr || item.chunk->layout == nullptr)
            continue;
        const auto& layout = *item.chunk->layout;
        // A line that ends without a line break was wrapped: the text needs the whole width.
        for (int l = 0; l < layout.getNumLines() - 1; ++l)
        {
            const int end = layout.getLine (l).stringRange.getEnd();
            if (end <= 0 || item.chunk->plainText[end - 1] != '\n')
                return width;
        }
        widest = juce::jmax (widest, layout.getWidth());
    }
    return widest;
}

const juce::String& BubbleTextLayout::getPlainText() const
{
    if (! plainTextValid)
    {
        plainText.clear();
        for (auto& item : items)
            if (item.chunk != nullptr)
            {
                // Padding with newlines up to plainStart keeps these positions aligned with the
                // selection and link indices. Tables contribute no text here.
                while (plainText.length() < item.plainStart)
                    plainText << "\n";
                plainText << item.chunk->plainText;
            }
        plainTextValid = true;
    }
    return plainText;
}

juce::String BubbleTextLayout::getFullPlainTextWithTables() const
{
    juce::String out;
    // Unlike getPlainText, tables are included here as tab-separated rows, in block order.
    for (auto& block : blocks)
    {
        if (block.isTable)
        {
            for (auto& piece : block.pieces)
            {
                if (piece.table != nullptr)
                    appendTableAsText (*piece.table, out);
                else
                    appendRunsAsText (piece.text->tokens, out);
            }
            continue;
        }
        for (auto& chunk : block.chunks)
            appendRunsAsText (chunk->tokens, out);
        if (block.tail != nullptr)
            appendRunsAsText (block.tail->tokens, out);
    }
    return out;
}
