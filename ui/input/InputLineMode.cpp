/*
 * Turns a message text into one of two field looks and lays out the field and its placeholder
 * inside the input bar. decide picks the oneLine or multiLine settings from the text and its
 * measured width. place then gives the bounds for the chosen look at the normal or shrunk scale,
 * so a caller decides first and passes the resulting multiLine flag to place.
 */
#include "ui/input/InputLineMode.h"

#include "ui/editor/EditorLayout.h"

InputLineMode::Settings InputLineMode::oneLine() noexcept
{
    return { false, false, 0, 8, 0 };
}

InputLineMode::Settings InputLineMode::multiLine (int lineCount) noexcept
{
    // A text of fewer than three lines keeps a top indent of 8, so one or two lines sit lower in
    // the taller field; three or more get 0.
    return { true, true, 8, 8, lineCount < 3 ? 8 : 0 };
}

int InputLineMode::countLines (const juce::String& text) noexcept
{
    int lines = 1;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() == '\n')
            ++lines;
    return lines;
}

InputLineMode::Settings InputLineMode::decide (const juce::String& text, float textWidth, int fieldWidth)
{
    if (text.isEmpty())
        return oneLine();
    // The text has to fit the field less 80 pixels. Example: with fieldWidth 400, a single line
    // stays one-line only up to a width of 320.
    if (! text.containsChar ('\n') && textWidth <= (float) (fieldWidth - oneLineWidthMargin))
        return oneLine();
    return multiLine (countLines (text));
}

InputLineMode::Placement InputLineMode::place (bool shrunk, bool multi, int fieldX, int fieldWidth) noexcept
{
    using EditorLayout::px;
    const float s = shrunk ? EditorLayout::shrunkScale : EditorLayout::normalScale;

    const int height = px (multi ? 70.0f : 40.0f, s);
    const int margin = px (16.0f, s);
    // Centres the field vertically in the bar's 106 units less a margin at top and bottom; the
    // one-line look is then nudged down a little further.
    int y = margin + (px (106.0f, s) - 2 * margin - height) / 2;
    if (! multi)
        y += 1 + (shrunk ? 0 : 5);

    const int inset = px (7.0f, s);
    Placement p;
    p.field = { fieldX, y, fieldWidth, height };
    // The placeholder starts inset to the left and widens by the same inset, so its right edge
    // matches the field's; it sits 8 units higher, or 4 pixels less than that when shrunk.
    p.placeholder = { fieldX - inset, y - px (8.0f, s) + (shrunk ? 4 : 0), fieldWidth + inset, height };
    return p;
}
