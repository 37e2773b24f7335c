#pragma once

#include "plugin/chat/ChatHistoryWindow.h"

#include <juce_graphics/juce_graphics.h>

/** The chat view's decisions that need no window: geometry, which bubbles are shown, when the
    scroll controls appear and which side a placeholder takes. The view applies them. */
namespace ChatViewRules
{
    constexpr float cullMargin = 200.0f;
    constexpr int minContentWidth = 400;
    constexpr float bottomPadding = 40.0f;
    constexpr int viewportInset = 30;
    /** The scroll-to-bottom control shows once the view is this many pixels above the end. */
    constexpr int bottomSlack = 8;

    /** Space above the first bubble; the Show-more pill needs more room. */
    int contentTopPadding (bool showMoreEnabled, float scale);

    /** Width of the stacked bubbles for a viewport of that width. */
    int contentWidth (int viewportWidth, int scrollBarThickness);

    /** The band of content that keeps its bubbles visible for a view at viewY of viewHeight. */
    juce::Range<int> visibleBand (int viewY, int viewHeight, float scale);
    bool isInBand (juce::Range<int> band, int top, int height);

    bool showsScrollToBottom (int contentHeight, int viewportHeight, int viewY);
    bool showsShowMore (bool enabled, int viewY, float scale);

    /** Bounds of the Show-more pill for a text of that width, in view coordinates. */
    juce::Rectangle<int> showMoreBounds (juce::Rectangle<int> viewport, int textWidth, float scale);
    float showMoreTextSize (float scale);
    /** Bounds of the scroll-to-bottom control in view coordinates. */
    juce::Rectangle<int> scrollToBottomBounds (juce::Rectangle<int> view, float scale);

    /** Hebrew, Arabic, Syriac, Thaana and their presentation forms. */
    bool containsRightToLeft (const juce::String& text);

    /** True when message index is an assistant "thinking" placeholder answering a question
        written right to left. */
    bool shouldRightAlignPlaceholder (const juce::Array<ChatDisplayMessage>& messages, int index);
}
