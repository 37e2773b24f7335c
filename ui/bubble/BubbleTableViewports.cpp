/*
 * Keeps one TableComponent per table item of a BubbleTextLayout, each inside a
 * HorizontalScrollViewport that is a child of the parent component. update matches tables to slots
 * by order. It refreshes a slot only when its data pointer changed, creates slots for extra tables
 * and drops surplus ones from the end, then calls place(). place() passes the content width to
 * each table and puts its viewport over the band the layout reserved for it.
 */
#include "ui/bubble/BubbleTableViewports.h"

#include "ui/attach/HorizontalScrollViewport.h"
#include "ui/bubble/TableComponent.h"

BubbleTableViewports::BubbleTableViewports (juce::Component& p, ChatBubbleHost* h) : parent (p), host (h) {}

BubbleTableViewports::~BubbleTableViewports() = default;

int BubbleTableViewports::scrollBarThickness (float scale)
{
    // The thickness never goes below 6 px: scale 0.5 rounds to 4 and becomes 6, while scale 2
    // gives 16.
    return juce::jmax (6, juce::roundToInt (8.0f * scale));
}

TableComponent* BubbleTableViewports::getTable (int index) const
{
    return index >= 0 && index < (int) slots.size() ? slots[(size_t) index].table.get() : nullptr;
}

void BubbleTableViewports::clearSelections()
{
    for (auto& slot : slots)
        slot.table->clearSelection();
}

void BubbleTableViewports::clear()
{
    slots.clear();
}

void BubbleTableViewports::update (const BubbleTextLayout& layout, bool isUser, float scale, juce::Point<float> textOrigin,
                                   float contentWidth)
{
    // The table items are collected in layout order; slot i always shows the i-th table.
    std::vector<const BubbleTextLayout::Item*> found;
    for (auto& item : layout.getItems())
        if (item.table != nullptr)
            found.push_back (&item);

    for (size_t i = 0; i < found.size(); ++i)
    {
        if (i < slots.size())
        {
            // Tables that are complete keep their parsed data; only the one streaming changes.
            if (slots[i].shownData != found[i]->table.get())
            {
                // isUser and scale are used only when a slot is created; a refreshed slot keeps
                // the values it was built with.
                slots[i].table->updateData (*found[i]->table);
                slots[i].shownData = found[i]->table.get();
            }
            continue;
        }
        Slot slot;
        slot.shownData = found[i]->table.get();
        slot.table = std::make_unique<TableComponent> (*found[i]->table, isUser, scale, host);
        slot.viewport = std::make_unique<HorizontalScrollViewport>();
        slot.viewport->setScrollBarThickness (scrollBarThickness (scale));
        // false means the viewport does not delete the table; the slot owns both components.
        slot.viewport->setViewedComponent (slot.table.get(), false);
        parent.addAndMakeVisible (*slot.viewport);
        slots.push_back (std::move (slot));
    }
    while (slots.size() > found.size())
        slots.pop_back();

    place (layout, textOrigin, contentWidth);
}

void BubbleTableViewports::place (const BubbleTextLayout& layout, juce::Point<float> textOrigin, float contentWidth)
{
    size_t index = 0;
    for (auto& item : layout.getItems())
    {
        // The index guard covers a layout with more tables than slots, such as when place() is
        // called without update().
        if (item.table == nullptr || index >= slots.size())
            continue;
        auto& slot = slots[index++];
        // A 1 px tolerance avoids recalculating the columns on every call when the width has
        // barely moved.
        if (std::abs (slot.table->getAvailableWidth() - contentWidth) > 1.0f)
        {
            slot.table->setAvailableWidth (contentWidth);
            slot.table->calculateColumnWidths();
        }
        slot.viewport->setBounds (juce::Rectangle<float> (textOrigin.x, textOrigin.y + item.y, contentWidth, item.height).toNearestInt());
    }
}
