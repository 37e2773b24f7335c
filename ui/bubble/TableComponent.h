#pragma once

#include "ui/bubble/TableData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ChatBubbleHost;

/** One markdown table in a message: an opaque grid with a header row. Columns are as wide as
    their widest cell (at least 100 units); in a wider bubble the spare width is shared out in
    proportion. Cells can be selected with the mouse and copied as tab-separated text.

    Threading: message thread only. The context menu's result is dropped when the table's data
    changed while the menu was open. */
class TableComponent final : public juce::Component
{
public:
    TableComponent (const TableData& data, bool isUser, float scale, ChatBubbleHost* host);

    /** Replaces the data (while an answer streams), re-measures, resizes and repaints. */
    void updateData (const TableData& data);

    /** The content width of the bubble (0 when unknown); call calculateColumnWidths after. */
    void setAvailableWidth (float width) noexcept { availableWidth = width; }
    float getAvailableWidth() const noexcept      { return availableWidth; }
    void calculateColumnWidths();
    /** Each column's width before any spare width is shared out. */
    static std::vector<float> measureColumnWidths (const TableData& data, float scale);
    /** The width the table needs without a bubble around it. */
    static float measureNaturalWidth (const TableData& data, float scale);

    float getTableWidth() const noexcept { return tableWidth; }
    /** 2 + 50 + 49 per body row, times the scale. */
    int getTableHeight() const;
    static int tableHeightFor (size_t bodyRows, float scale);
    const std::vector<float>& getColumnWidths() const noexcept { return columnWidths; }
    const TableData& getData() const noexcept { return data; }

    /** The selected cells, one line per row, cells joined by a tab. */
    juce::String getSelectedText() const;
    /** Every row, header first, in the same form. */
    juce::String getAllText() const;
    void selectAll();
    void clearSelection();
    bool hasSelection() const noexcept { return anchorRow >= 0 && currentRow >= 0; }
    /** Row 0 is the header; -1 when the point is on no cell. */
    juce::Point<int> cellAt (juce::Point<float> position) const;

    void showContextMenu (juce::Point<int> position);
    void handleContextMenuResult (int itemId);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    static juce::Font headerFont();
    static juce::Font bodyFont();
    juce::String rowsText (int firstRow, int lastRow, int firstColumn, int lastColumn) const;
    const juce::StringArray& rowCells (int row) const;
    void copyToClipboard (const juce::String& text) const;

    TableData data;
    bool isUser;
    float scale;
    ChatBubbleHost* host;
    std::vector<float> columnWidths;
    float tableWidth = 0.0f, availableWidth = 0.0f;
    int anchorRow = -1, anchorColumn = -1, currentRow = -1, currentColumn = -1;
    int contentVersion = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableComponent)
};
