#pragma once

#include "ui/bubble/TableData.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

/** One styled run of a parsed message. Newline tokens ("\n") separate lines and carry the height
    of their line in fontSize; a table token has empty text and carries its table. */
struct TextToken
{
    juce::String text;
    /** juce::Font style flags: 0 plain, 1 bold, 2 italic. */
    int fontStyle = 0;
    /** Transparent black means the bubble's default text colour. */
    juce::Colour colour { 0x00000000 };
    bool isLink = false;
    /** The link target, trimmed. */
    juce::String url;
    bool isCode = false;
    bool isBulletItem = false;
    bool isNumberedItem = false;
    /** Nesting level 0 to 3 of a list marker or continuation. */
    int listLevel = 0;
    bool isHeader = false;
    /** 1 to 6 for headings, 3 for bold heading lines. */
    int headerLevel = 0;
    bool isHorizontalRule = false;
    /** The first run of an indented line that continues a bullet item. */
    bool isListContinuation = false;
    float fontSize = 16.0f;
    bool isTable = false;
    std::shared_ptr<TableData> tableData;

    bool isNewline() const { return text == "\n" && ! isTable; }

    /** Field by field; tables compare by content. */
    bool operator== (const TextToken& o) const;
    bool operator!= (const TextToken& o) const { return ! operator== (o); }
};
