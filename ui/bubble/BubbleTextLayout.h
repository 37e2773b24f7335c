#pragma once

#include "ui/markdown/TextToken.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/** The laid-out text of one message bubble, kept up to date while the text grows.

    The text is cut into regions of table rows and regions of text. Text regions are cut again
    after each blank line into chunks; a chunk is parsed and laid out once, with the heading and
    rule state of the chunk before it, and never touched again. Only the paragraph still being
    written (the tail) is parsed and laid out on every update, so an update costs the same however
    long the message already is. A complete message goes through the same path in one update, so
    a finished answer keeps exactly the layout it had while streaming.

    Stacked chunks sit where one layout of the whole text would put them: the newlines between
    them are measured as one layout would place them.

    Threading: message thread (or any one thread at a time); fonts are read through the
    thread-safe caches. */
class BubbleTextLayout
{
public:
    /** One piece of text, parsed and laid out once. */
    struct Chunk
    {
        std::vector<TextToken> tokens;
        /** The token range laid out: runs of newlines at both ends are left to the seams. */
        size_t contentBegin = 0, contentEnd = 0;
        std::vector<float> leadingNewlines, trailingNewlines;
        /** Null when the chunk holds only newlines. */
        std::unique_ptr<juce::TextLayout> layout;
        /** The characters of the laid-out string (indents included). */
        juce::String plainText;
        struct Link { int start, end; juce::String url; };
        std::vector<Link> links;
        /** Source bytes [begin, end) of the message text. */
        size_t begin = 0, end = 0;
    };

    /** A placed chunk or table; y is relative to the top of the text area. */
    struct Item
    {
        const Chunk* chunk = nullptr;
        std::shared_ptr<TableData> table;
        int tableIndex = -1;
        float y = 0.0f, height = 0.0f;
        /** Where the chunk's plain text starts in getPlainText(). */
        int plainStart = 0;
    };

    /** The height a table takes in the text (the owner knows its scroll bar); the plain table
        height when not set. */
    std::function<float (const TableData&)> measureTableHeight;

    /** Sets the role, scale and content width; a new width or scale drops every layout. */
    void configure (bool isUser, float scale, float width);
    /** Forgets the text and every layout. */
    void reset();

    /** Brings the layout up to date with text, which must extend the text of the last update
        (or follow a reset). */
    void update (const std::string& utf8Text);

    const std::vector<Item>& getItems() const noexcept { return items; }
    /** From the top of the first item to the bottom of the last. */
    float getContentHeight() const noexcept { return contentHeight; }
    int getNumTables() const noexcept { return numTables; }
    float getWidth() const noexcept { return width; }
    /** The width the text takes: its widest line, or the whole width once a line wraps or a
        table is shown. */
    float measureUsedWidth() const;
    /** Every committed chunk in order (for tests: they must keep their identity). */
    std::vector<const Chunk*> getCommittedChunks() const;
    /** The text runs of all text regions in order, as one parse would give them. */
    std::vector<TextToken> getAllTextTokens() const;
    /** The selectable text: the chunks' plain texts joined by their newlines. */
    const juce::String& getPlainText() const;
    /** Runs with indents, and each table as tab-separated lines, in order. */
    juce::String getFullPlainTextWithTables() const;

    /** The vertical distance one layout leaves for a run of newline tokens between two lines. */
    float measureTrailingSeamGap (const std::vector<float>& newlineSizes);

private:
    struct Piece
    {
        std::shared_ptr<TableData> table;
        float tableHeight = 0.0f;
        std::unique_ptr<Chunk> text;
    };

    struct Block
    {
        bool isTable = false;
        size_t begin = 0, end = 0;
        // text regions
        size_t committedEnd = 0, scanFrom = 0;
        bool closed = false;
        std::vector<std::unique_ptr<Chunk>> chunks;
        std::unique_ptr<Chunk> tail;
        // table regions
        size_t parsedEnd = 0;
        std::vector<Piece> pieces;
    };

    struct Region
    {
        bool isTable;
        size_t begin, end;
    };

    std::unique_ptr<Chunk> makeChunk (const std::string& text, size_t begin, size_t end, const Chunk* previous, bool precededByContent);
    std::unique_ptr<Chunk> makeChunkFromTokens (std::vector<TextToken> tokens, size_t begin, size_t end);
    void updateTextBlock (const std::string& text, Block& block, bool isLast);
    void updateTableBlock (const std::string& text, Block& block);
    /** Running state of the placement, so the placed prefix can be continued. */
    struct PlacementState
    {
        float y = 0.0f;
        bool anyContent = false, afterTable = false;
        std::vector<float> pending;
        int plainPosition = 0, numTables = 0;
    };

    const Chunk* lastCommittedChunkBefore (size_t blockIndex) const;
    void place();
    void resetPlacement();
    void placeText (PlacementState& state, const Chunk& chunk);
    void placeTableBlock (PlacementState& state, const Block& block);

    bool isUser = false;
    float scale = 1.0f, width = 0.0f;
    juce::uint64 typographyGeneration = 0;

    std::vector<Region> regions;
    size_t completeEnd = 0;
    std::vector<Block> blocks;
    std::vector<Item> items;
    // Items [0, prefixItemCount) never change again: blocks before prefixBlock and the first
    // prefixChunk chunks of that block. prefixState is the placement state after them.
    size_t prefixBlock = 0, prefixChunk = 0, prefixItemCount = 0;
    PlacementState prefixState;
    float contentHeight = 0.0f;
    int numTables = 0;
    mutable juce::String plainText;
    mutable bool plainTextValid = false;
    std::map<std::vector<float>, float> seamCache;
};
