#pragma once

#include <juce_graphics/juce_graphics.h>

/** The message input's two looks as plain arithmetic, free of any component: which look a text
    needs, and where the field and its placeholder sit inside the input bar in each look. */
class InputLineMode
{
public:
    /** Room kept free at the right of a one-line field, for the caret and the send button's edge. */
    static constexpr int oneLineWidthMargin = 80;

    /** The field settings of one look. */
    struct Settings
    {
        bool multiLine = false;
        bool scrollbarsShown = false;
        int scrollbarThickness = 0;
        int leftIndent = 8;
        int topIndent = 0;

        bool operator== (const Settings& o) const noexcept
        {
            return multiLine == o.multiLine && scrollbarsShown == o.scrollbarsShown && scrollbarThickness == o.scrollbarThickness
                && leftIndent == o.leftIndent && topIndent == o.topIndent;
        }
        bool operator!= (const Settings& o) const noexcept { return ! operator== (o); }
    };

    /** Field and placeholder bounds inside the input bar. */
    struct Placement
    {
        juce::Rectangle<int> field, placeholder;
    };

    static Settings oneLine() noexcept;
    /** The multi-line look for a text of lineCount lines; short texts keep a top margin. */
    static Settings multiLine (int lineCount) noexcept;

    /** The look for text: one-line when it is empty, or has no line break and its width in the
        field's font fits fieldWidth less the margin; else multi-line. */
    static Settings decide (const juce::String& text, float textWidth, int fieldWidth);

    /** Lines of text as the field counts them: one more than its line breaks. */
    static int countLines (const juce::String& text) noexcept;

    /** The field keeps x and width; its height and y follow the look and the window's scale. */
    static Placement place (bool shrunk, bool multiLine, int fieldX, int fieldWidth) noexcept;
};
