/*
 * Builds a TableComponent from the first table token that SimpleMarkdownParser::parseTablesOnly
 * yields. The tests check how columns are sized and stretched to the available width, and how a
 * table too wide for it keeps its width and scrolls inside a HorizontalScrollViewport whose parent
 * still gets vertical wheels. They also check how cells are selected and copied as tab-separated
 * text and how the selection paints. The third constructor argument scales sizes, as the 1.0 and
 * 0.75 cases show in their widths.
 */
#include "ui/attach/HorizontalScrollViewport.h"
#include "ui/markdown/SimpleMarkdownParser.h"
#include "ui/bubble/TableComponent.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // Falls back to an empty TableData when the markdown yields no token or its first token is not
    // a table. Any later tokens are ignored.
    TableData tableFrom (const juce::String& markdown)
    {
        const auto tokens = SimpleMarkdownParser::parseTablesOnly (markdown, false);
        return tokens.empty() || ! tokens[0].isTable ? TableData() : *tokens[0].tableData;
    }

    /** Records the wheel events that reach it. */
    struct WheelCatcher : juce::Component
    {
        // Counts the wheel events that reach it, so the test can see which ones the viewport
        // passes up to its parent.
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    };
}

TEST (TableComponent, ShortTableStretchesToTheBubbleInProportion)
{
    TableComponent table (tableFrom ("| a | longer heading here |\n|---|---|\n| x | y |"), false, 1.0f, nullptr);
    const auto natural = table.getColumnWidths();
    ASSERT_EQ (natural.size(), 2u);
    EXPECT_FLOAT_EQ (natural[0], 100.0f);
    EXPECT_GT (natural[1], 100.0f);

    // Stretched to 800, the two widths plus three dividers of 1.0 make 800, since there is one
    // more divider than columns at scale 1.0. The ratio of the two widths stays that of the
    // natural widths.
    table.setAvailableWidth (800.0f);
    table.calculateColumnWidths();
    EXPECT_FLOAT_EQ (table.getTableWidth(), 800.0f);
    const auto& widths = table.getColumnWidths();
    EXPECT_NEAR (widths[0] + widths[1] + 3.0f, 800.0f, 0.01f);
    EXPECT_NEAR (widths[1] / widths[0], natural[1] / natural[0], 0.001f);
    EXPECT_EQ (table.getHeight(), 2 + 50 + 49);
}

TEST (TableComponent, WideTableKeepsItsWidthAndScrollsSideways)
{
    juce::String markdown ("| a | b | c | d | e | f | g | h |\n|---|---|---|---|---|---|---|---|\n| 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 |");
    TableComponent table (tableFrom (markdown), false, 0.75f, nullptr);
    table.setAvailableWidth (400.0f);
    table.calculateColumnWidths();
    // Eight one-letter columns of 100 × 0.75 = 75 each, plus nine dividers of 0.75, give 606.75.
    // That is wider than the 400 available, so the table keeps its own width.
    EXPECT_FLOAT_EQ (table.getTableWidth(), 8 * 75.0f + 9 * 0.75f);

    WheelCatcher chat;
    chat.setSize (400, 300);
    HorizontalScrollViewport viewport;
    chat.addAndMakeVisible (viewport);
    // Passing false leaves ownership with the test, since the table lives on the stack.
    viewport.setViewedComponent (&table, false);
    viewport.setBounds (0, 0, 400, table.getHeight() + 8);
    EXPECT_TRUE (viewport.getHorizontalScrollBar().isVisible());

    // A purely vertical wheel is passed up to the parent and leaves the horizontal position at 0.
    // A sideways wheel scrolls the table and is not passed up, so the count stays at 1.
    juce::MouseWheelDetails vertical { 0.0f, -0.5f, false, false, false };
    viewport.mouseWheelMove (uitest::mouseAt (viewport, { 10, 10 }, { 10, 10 }), vertical);
    EXPECT_EQ (chat.wheels, 1);
    EXPECT_EQ (viewport.getViewPositionX(), 0);

    juce::MouseWheelDetails sideways { -0.5f, 0.0f, false, false, false };
    viewport.mouseWheelMove (uitest::mouseAt (viewport, { 10, 10 }, { 10, 10 }), sideways);
    EXPECT_EQ (chat.wheels, 1);
    EXPECT_GT (viewport.getViewPositionX(), 0);
}

TEST (TableComponent, SelectionAndCopyingAsTabSeparatedText)
{
    // Bold markers are dropped from the copied text. The short last row copies as "Short" with no
    // tab for its missing cell.
    TableComponent table (tableFrom ("| Band | **Level** |\n|:--|--:|\n| **Sub** | -18 dB |\n| Air | -31 dB |\n| Short |"), false, 1.0f, nullptr);
    table.setSize ((int) table.getTableWidth(), table.getTableHeight());

    EXPECT_TRUE (table.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (table.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Band\tLevel\nSub\t-18 dB\nAir\t-31 dB\nShort\n");

    // Drag from the first body cell to the second row's second cell.
    const auto first = table.cellAt ({ 20.0f, 60.0f });
    EXPECT_EQ (first, juce::Point<int> (0, 1));
    table.mouseDown (uitest::mouseAt (table, { 20.0f, 60.0f }, { 20.0f, 60.0f }));
    // The drag keeps (20, 60) as its press position, so mouseAt marks it as dragged. The selection
    // then spans rows 1 to 2 and columns 0 to 1.
    table.mouseDrag (uitest::mouseAt (table, { 150.0f, 110.0f }, { 20.0f, 60.0f }));
    EXPECT_EQ (table.getSelectedText(), "Sub\t-18 dB\nAir\t-31 dB\n");

    // A point below the last row gives (-1, -1). After updateData with a one-column, one-row
    // table, the height equals that of the two-row table in the first test, header row included.
    EXPECT_EQ (table.cellAt ({ 20.0f, 400.0f }), juce::Point<int> (-1, -1));
    table.updateData (tableFrom ("| Band |\n|---|\n| Sub |"));
    EXPECT_EQ (table.getHeight(), 2 + 50 + 49);
}

TEST (TableComponent, PaintsHeaderBandAndSelection)
{
    TableComponent table (tableFrom ("| A | B |\n|---|---|\n| 1 | 2 |"), false, 1.0f, nullptr);
    // With every cell selected, more than 100 pixels must lie within 20 of the given colour
    // painted at 25% over white. Mixing that colour 75% toward white gives exactly that result.
    table.selectAll();
    const auto image = uitest::snapshot (table);
    EXPECT_GT (uitest::countPixelsNear (image, juce::Colour (100, 107, 237).withAlpha (0.25f).withAlpha (1.0f)
                                                   .interpolatedWith (juce::Colours::white, 0.75f), 20), 100);
}
