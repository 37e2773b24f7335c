/*
 * Draws a table of header and body cells at a given scale and lets the user select a rectangle of
 * cells and copy it. Column widths are measured from the cell text and never shrink when the data
 * is replaced. When there is room, they are stretched in proportion to fill availableWidth, and
 * the component sizes itself to match. Selection, hit testing and copying treat row 0 as the
 * header and rows 1..n as body rows. A selection is an anchor cell plus a current cell. Copies
 * join cells with tabs and rows with newlines.
 */
#include "ui/bubble/TableComponent.h"

#include "ui/bubble/ChatBubbleHost.h"
#include "ui/look/MinimalContextMenuLookAndFeel.h"
#include "ui/markdown/ScriptAwareText.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

namespace
{
    // All sizes are units multiplied by scale. A single scale-wide line forms the border and
    // separates the header, the rows and the columns.
    constexpr float headerHeight = 50.0f, rowHeight = 48.0f, cellPadding = 14.0f, minimumColumnWidth = 100.0f;
    const juce::Colour selectionColour = juce::Colour (100, 107, 237).withAlpha (0.25f);

    // Strips double-asterisk markers and surrounding whitespace before measuring, drawing and
    // copying, so measured widths and copied text match what is shown.
    juce::String cleanCell (const juce::String& cell)
    {
        return cell.replace ("**", "").trim();
    }

    struct TableColours
    {
        juce::Colour background, headerBand, headerText, bodyText, strongLine, separator;
    };

    // User bubbles get one fixed palette; other bubbles follow the dark or light theme.
    TableColours coloursFor (bool user)
    {
        if (user)
            return { juce::Colour (0xff374151), juce::Colour (0xff9ca3af).withAlpha (0.15f), juce::Colours::white,
                     juce::Colours::white, juce::Colour (0xff9ca3af).withAlpha (0.25f), juce::Colour (0xff9ca3af).withAlpha (0.1f) };
        if (ZozereDidadi::isDark())
            return { ZozereDidadi::chatPanelBackground, juce::Colour (0xff4b5563).withAlpha (0.2f), juce::Colours::white,
                     ZozereDidadi::textPrimary, juce::Colour (0xff6b7280).withAlpha (0.4f), juce::Colour (0xff4b5563).withAlpha (0.15f) };
        return { ZozereDidadi::chatPanelBackground, juce::Colour (0xffd1d5db).withAlpha (0.3f), juce::Colour (0xff111827),
                 ZozereDidadi::textPrimary, juce::Colour (0xffd1d5db).withAlpha (0.35f), juce::Colour (0xffd1d5db).withAlpha (0.2f) };
    }

    // Columns with no alignment entry, or marked Left, are left-aligned; every column is
    // vertically centred.
    juce::Justification justificationFor (const TableData& data, int column)
    {
        if (column < (int) data.alignments.size())
            switch (data.alignments[(size_t) column])
            {
                case TableData::Alignment::Center: return juce::Justification::centred;
                case TableData::Alignment::Right:  return juce::Justification::centredRight;
                case TableData::Alignment::Left:   break;
            }
        return juce::Justification::centredLeft;
    }

    // Returned for out-of-range rows so that rowCells can still return a reference.
    const juce::StringArray emptyRow;
}

// Opaque because paint fills the whole background. Buffered to an image so that repeated paints
// reuse the cached drawing until repaint is called. Column widths, and therefore the size, are set
// during construction.
TableComponent::TableComponent (const TableData& d, bool user, float s, ChatBubbleHost* h)
    : data (d), isUser (user), scale (s), host (h)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setBufferedToImage (true);
    calculateColumnWidths();
}

juce::Font TableComponent::headerFont() { return getInterFont (14.0f, 600, 4); }
juce::Font TableComponent::bodyFont() { return getInterFont (14.0f, 300); }

// Top border, header, header line, then each body row with the line under it. For example, 3 rows
// at scale 1 give 2 + 50 + 3 * 49 = 199.
int TableComponent::tableHeightFor (size_t bodyRows, float s)
{
    return juce::roundToInt ((2.0f + headerHeight + (rowHeight + 1.0f) * (float) bodyRows) * s);
}

int TableComponent::getTableHeight() const { return tableHeightFor (data.rows.size(), scale); }

// Identical data is ignored. Otherwise contentVersion rises, so the result of any open context
// menu is dropped. A selection pointing past the new last row is cleared; the last row is
// rows.size(), counting the header as 0.
void TableComponent::updateData (const TableData& newData)
{
    if (newData == data)
        return;
    data = newData;
    ++contentVersion;
    if (anchorRow > (int) data.rows.size() || currentRow > (int) data.rows.size())
        clearSelection();
    calculateColumnWidths();
    repaint();
}

// Header cells are measured by string width and body cells by their glyph bounding box including
// whitespace, each plus padding on both sides. Body cells beyond the header count are ignored, and
// no column is narrower than 100 units.
std::vector<float> TableComponent::measureColumnWidths (const TableData& data, float scale)
{
    const int columns = data.headers.size();
    std::vector<float> widths ((size_t) columns, 0.0f);

    const auto header = headerFont();
    for (int c = 0; c < columns; ++c)
    {
        const auto text = cleanCell (data.headers[c]);
        widths[(size_t) c] = getScriptAwareFont (text, header).getStringWidthFloat (text) + 2.0f * cellPadding * scale;
    }

    const auto body = bodyFont();
    for (const auto& row : data.rows)
        for (int c = 0; c < juce::jmin (columns, row.size()); ++c)
        {
            const auto text = cleanCell (row[c]);
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (getScriptAwareFont (text, body), text, 0.0f, 0.0f);
            const auto width = glyphs.getBoundingBox (0, -1, true).getWidth() + 2.0f * cellPadding * scale;
            widths[(size_t) c] = std::max (widths[(size_t) c], width);
        }

    for (auto& w : widths)
        w = std::max (w, minimumColumnWidth * scale);
    return widths;
}

// Sum of the measured widths plus one scale-wide line per column boundary, both outer borders
// included.
float TableComponent::measureNaturalWidth (const TableData& data, float scale)
{
    float total = (float) (data.headers.size() + 1) * scale;
    for (auto w : measureColumnWidths (data, scale))
        total += w;
    return total;
}

void TableComponent::calculateColumnWidths()
{
    const int columns = data.headers.size();
    // With no headers, the size is left as it was.
    if (columns == 0)
        return;

    // Widths never shrink while the same table grows during streaming.
    const auto measured = measureColumnWidths (data, scale);
    columnWidths.resize ((size_t) columns, 0.0f);
    float sum = 0.0f;
    for (size_t c = 0; c < measured.size(); ++c)
    {
        columnWidths[c] = std::max (columnWidths[c], measured[c]);
        sum += columnWidths[c];
    }
    const float total = sum + (float) (columns + 1) * scale;

    // Spare width is shared in proportion to each column. For example, widths 100 and 300 give a
    // total of 403; with 503 available, the spare 100 turns them into 125 and 375.
    if (availableWidth > 0.0f && total < availableWidth)
    {
        const float spare = availableWidth - total;
        for (auto& w : columnWidths)
            w += spare * w / sum;
        tableWidth = availableWidth;
    }
    else
    {
        tableWidth = total;
    }
    // Rounded up so the right border fits inside the component.
    setSize ((int) std::ceil (tableWidth), getTableHeight());
}

// Row 0 is the header and 1..n the body; any other index yields the empty row.
const juce::StringArray& TableComponent::rowCells (int row) const
{
    if (row == 0)
        return data.headers;
    return row - 1 < (int) data.rows.size() ? data.rows[(size_t) row - 1] : emptyRow;
}

void TableComponent::paint (juce::Graphics& g)
{
    const auto colours = coloursFor (isUser);
    const int columns = data.headers.size();
    g.fillAll (colours.background);
    if (columns == 0)
        return;

    const float top = scale, headerBottom = scale + headerHeight * scale;
    g.setColour (colours.headerBand);
    g.fillRect (juce::Rectangle<float> (1.0f, top, tableWidth - 2.0f, headerHeight * scale));

    // The selection is normalised to a rectangle, so dragging in any direction selects the same
    // cells.
    const int selTop = juce::jmin (anchorRow, currentRow), selBottom = juce::jmax (anchorRow, currentRow);
    const int selLeft = juce::jmin (anchorColumn, currentColumn), selRight = juce::jmax (anchorColumn, currentColumn);
    auto isSelected = [&] (int row, int column)
    {
        return hasSelection() && row >= selTop && row <= selBottom && column >= selLeft && column <= selRight;
    };

    // Cells start after the left border and advance by their width plus one scale-wide line.
    // Selected cells are tinted before their text is drawn, and rows shorter than the header leave
    // their trailing cells blank.
    auto drawRow = [&] (int row, float y, float height, const juce::Font& font, juce::Colour textColour)
    {
        const auto& cells = rowCells (row);
        float x = scale;
        for (int c = 0; c < columns; ++c)
        {
            const auto width = columnWidths[(size_t) c];
            const juce::Rectangle<float> cell (x, y, width, height);
            if (isSelected (row, c))
            {
                g.setColour (selectionColour);
                g.fillRect (cell);
            }
            if (c < cells.size())
                drawScriptAwareSingleLineText (g, cleanCell (cells[c]), cell.reduced (cellPadding * scale, 0.0f), font,
                                               textColour, justificationFor (data, c), true);
            x += width + scale;
        }
    };

    drawRow (0, top, headerHeight * scale, headerFont(), colours.headerText);
    g.setColour (colours.separator);
    // Vertical separators are drawn only across the header band.
    float separatorX = scale;
    for (int c = 0; c < columns - 1; ++c)
    {
        separatorX += columnWidths[(size_t) c];
        g.fillRect (juce::Rectangle<float> (separatorX, top, scale, headerHeight * scale));
        separatorX += scale;
    }
    g.setColour (colours.strongLine);
    g.fillRect (juce::Rectangle<float> (0.0f, headerBottom, tableWidth, scale));

    const auto clip = g.getClipBounds().toFloat();
    const auto font = bodyFont();
    // Body rows outside the clip are skipped. A separator goes under every row but the last, where
    // the outer border takes its place.
    for (size_t r = 0; r < data.rows.size(); ++r)
    {
        const float y = headerBottom + scale + (float) r * (rowHeight + 1.0f) * scale;
        const juce::Rectangle<float> band (0.0f, y, tableWidth, rowHeight * scale);
        if (! band.intersects (clip))
            continue;
        drawRow ((int) r + 1, y, rowHeight * scale, font, colours.bodyText);
        if (r + 1 < data.rows.size())
        {
            g.setColour (colours.separator);
            g.fillRect (juce::Rectangle<float> (0.0f, y + rowHeight * scale, tableWidth, scale));
        }
    }

    g.setColour (colours.strongLine);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, tableWidth, (float) getHeight()), scale);
}

// Header hits run from the top border down to the header line. A body row is found by dividing the
// distance from the first body row's top by the 49-unit pitch. At scale 1, y = 100 gives (100 -
// 52) / 49, which is row 1; y = 51, on the header line, gives index -1 and no row. Each column's
// span includes the line to its right. Returns (column, row), or (-1, -1) when either coordinate
// misses.
juce::Point<int> TableComponent::cellAt (juce::Point<float> p) const
{
    int row = -1;
    if (p.y >= scale && p.y < (1.0f + headerHeight) * scale)
        row = 0;
    else if (p.y >= (1.0f + headerHeight) * scale)
    {
        const auto index = (int) std::floor ((p.y - (2.0f + headerHeight) * scale) / ((rowHeight + 1.0f) * scale));
        if (index >= 0 && index < (int) data.rows.size())
            row = index + 1;
    }

    int column = -1;
    float x = scale;
    for (size_t c = 0; c < columnWidths.size(); ++c)
    {
        if (p.x >= x && p.x < x + columnWidths[c] + scale)
        {
            column = (int) c;
            break;
        }
        x += columnWidths[c] + scale;
    }
    return row < 0 || column < 0 ? juce::Point<int> (-1, -1) : juce::Point<int> (column, row);
}

void TableComponent::clearSelection()
{
    if (! hasSelection())
        return;
    anchorRow = anchorColumn = currentRow = currentColumn = -1;
    repaint();
}

// Covers the header and every body row across all columns; does nothing when there are no headers.
void TableComponent::selectAll()
{
    if (data.headers.isEmpty())
        return;
    anchorRow = 0;
    anchorColumn = 0;
    currentRow = (int) data.rows.size();
    currentColumn = data.headers.size() - 1;
    repaint();
}

// Every row ends with a newline, including the last. Columns past the end of a short row are
// omitted rather than padded.
juce::String TableComponent::rowsText (int firstRow, int lastRow, int firstColumn, int lastColumn) const
{
    juce::String text;
    for (int r = firstRow; r <= lastRow; ++r)
    {
        const auto& cells = rowCells (r);
        juce::StringArray line;
        for (int c = firstColumn; c <= lastColumn && c < cells.size(); ++c)
            line.add (cleanCell (cells[c]));
        text << line.joinIntoString ("\t") << "\n";
    }
    return text;
}

juce::String TableComponent::getSelectedText() const
{
    if (! hasSelection())
        return {};
    return rowsText (juce::jmin (anchorRow, currentRow), juce::jmax (anchorRow, currentRow),
                     juce::jmin (anchorColumn, currentColumn), juce::jmax (anchorColumn, currentColumn));
}

juce::String TableComponent::getAllText() const
{
    if (data.headers.isEmpty())
        return {};
    return rowsText (0, (int) data.rows.size(), 0, juce::jmax (data.headers.size() - 1, 0));
}

void TableComponent::copyToClipboard (const juce::String& text) const
{
    if (text.isNotEmpty())
        juce::SystemClipboard::copyTextToClipboard (text);
}

// A popup click on a cell selects just that cell before the menu opens; on empty space the
// existing selection stays. A plain click clears selections in other bubbles through the host and
// takes keyboard focus, so the copy and select-all keys reach this table.
void TableComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto cell = cellAt (e.position);
    if (e.mods.isPopupMenu())
    {
        if (cell.x >= 0)
        {
            anchorRow = currentRow = cell.y;
            anchorColumn = currentColumn = cell.x;
            repaint();
        }
        showContextMenu (e.getPosition());
        return;
    }

    if (host != nullptr)
        host->clearAllChatBubbleSelections();
    grabKeyboardFocus();
    if (cell.x < 0)
    {
        clearSelection();
        return;
    }
    anchorRow = currentRow = cell.y;
    anchorColumn = currentColumn = cell.x;
    repaint();
}

// A drag only extends a selection started by a click. Moving over gaps or outside the table keeps
// the last cell reached.
void TableComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || anchorRow < 0)
        return;
    const auto cell = cellAt (e.position);
    if (cell.x >= 0 && (cell.y != currentRow || cell.x != currentColumn))
    {
        currentRow = cell.y;
        currentColumn = cell.x;
        repaint();
    }
}

// commandModifier is Cmd on macOS and Ctrl elsewhere. Both shortcuts are consumed even when there
// is nothing to copy.
bool TableComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))
    {
        copyToClipboard (getSelectedText());
        return true;
    }
    if (key == juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0))
    {
        selectAll();
        return true;
    }
    return false;
}

void TableComponent::showContextMenu (juce::Point<int> position)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getMinimalContextMenuLookAndFeel());
    menu.addItem (1, "Copy Selected Cells", hasSelection());
    menu.addItem (2, "Copy Entire Table");
    menu.addItem (3, "Select All");

    // The version and a SafePointer are captured, so a result that arrives after the table is
    // deleted or its data replaced is ignored.
    const auto version = contentVersion;
    juce::Component::SafePointer<TableComponent> self (this);
    // The menu is anchored to a 1x1 screen rectangle at the click point.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetScreenArea (juce::Rectangle<int> (localPointToGlobal (position), localPointToGlobal (position)).withSize (1, 1))
                            .withStandardItemHeight (26)
                            .withMinimumWidth (160),
                        [self, version] (int result)
                        {
                            if (self != nullptr && self->contentVersion == version)
                                self->handleContextMenuResult (result);
                        });
}

// Item ids match those added in showContextMenu; a dismissed menu gives 0, which does nothing.
void TableComponent::handleContextMenuResult (int itemId)
{
    switch (itemId)
    {
        case 1: copyToClipboard (getSelectedText()); break;
        case 2: copyToClipboard (getAllText()); break;
        case 3: selectAll(); break;
        default: break;
    }
}
