#pragma once

#include "ui/bubble/BubbleTextLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** A selected range of a bubble's laid-out text, and what lies under a point of that text: the
    character and the link. Indices are into the layout's plain text; points are relative to the
    top-left of the text.

    Threading: message thread only. */
class BubbleTextSelection
{
public:
    /** layout must outlive the selection; onChange runs when the visible selection changed. */
    BubbleTextSelection (const BubbleTextLayout& layout, std::function<void()> onChange);

    /** The character under p, or -1 when p is off the text and clamp is false. */
    int characterIndexAt (juce::Point<float> p, bool clamp) const;
    /** The address of the link under p, or an empty string. */
    juce::String linkAt (juce::Point<float> p) const;

    void selectWordAt (int index);
    void selectAll();
    void clear();
    /** Drops the selection without telling anyone (the text it pointed into is gone). */
    void forget() noexcept { anchor = end = -1; }

    /** Starts a selection by dragging from index. */
    void beginDrag (int index) noexcept;
    bool isDragging() const noexcept { return dragging; }
    void dragTo (int index);
    void endDrag() noexcept { dragging = false; }

    /** [start, end) of the selection; empty when nothing is selected. */
    juce::Range<int> getRange() const noexcept;
    juce::String getSelectedText() const;

private:
    const BubbleTextLayout& layout;
    std::function<void()> onChange;
    int anchor = -1, end = -1;
    bool dragging = false;
};
