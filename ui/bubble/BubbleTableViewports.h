#pragma once

#include "ui/bubble/BubbleTextLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class ChatBubbleHost;
class HorizontalScrollViewport;
class TableComponent;

/** The tables of a bubble's text: one table component each, in a viewport that scrolls sideways
    when the table is wider than the bubble, placed where the text layout leaves room for it.

    Threading: message thread only. */
class BubbleTableViewports
{
public:
    /** The viewports become children of parent; host goes to every table. */
    BubbleTableViewports (juce::Component& parent, ChatBubbleHost* host);
    ~BubbleTableViewports();

    /** The thickness of a table's scroll bar, also counted in the room the text leaves for it. */
    static int scrollBarThickness (float scale);

    /** One viewport per table of layout: existing ones are kept, and refilled only when their
        table's data changed. Then places them with place(). */
    void update (const BubbleTextLayout& layout, bool isUser, float scale, juce::Point<float> textOrigin, float contentWidth);
    /** Moves the viewports to their tables' places below textOrigin, contentWidth wide. */
    void place (const BubbleTextLayout& layout, juce::Point<float> textOrigin, float contentWidth);
    void clear();

    int size() const noexcept { return (int) slots.size(); }
    TableComponent* getTable (int index) const;
    void clearSelections();

private:
    struct Slot
    {
        std::unique_ptr<HorizontalScrollViewport> viewport;
        std::unique_ptr<TableComponent> table;
        const TableData* shownData = nullptr;
    };

    juce::Component& parent;
    ChatBubbleHost* host;
    std::vector<Slot> slots;

    JUCE_DECLARE_NON_COPYABLE (BubbleTableViewports)
};
