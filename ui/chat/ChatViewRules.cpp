/*
 * Pure functions of sizes, scale and message data, so the view's layout, culling and overlay
 * placement are computed without components.
 */
#include "ui/chat/ChatViewRules.h"

#include "store/ConversationManager.h"

namespace ChatViewRules
{
    int contentTopPadding (bool showMoreEnabled, float scale)
    {
        return juce::roundToInt ((showMoreEnabled ? juce::jmax (104.0f, 20.0f) : 20.0f) * scale);
    }

    int contentWidth (int viewportWidth, int scrollBarThickness)
    {
        // Never narrower than minContentWidth: a 300 px viewport with an 8 px bar still lays out
        // at 400.
        return juce::jmax (minContentWidth, viewportWidth - scrollBarThickness);
    }

    juce::Range<int> visibleBand (int viewY, int viewHeight, float scale)
    {
        // At scale 1, a view at 1000 that is 600 high keeps bubbles from 800 up to 1800.
        const auto margin = juce::roundToInt (cullMargin * scale);
        return { viewY - margin, viewY + viewHeight + margin };
    }

    bool isInBand (juce::Range<int> band, int top, int height)
    {
        // A zero height counts as one pixel; the band's end is exclusive.
        return top < band.getEnd() && top + juce::jmax (1, height) > band.getStart();
    }

    bool showsScrollToBottom (int contentHeight, int viewportHeight, int viewY)
    {
        // With content 2000 and viewport 600, the gap at viewY 1390 is 10 and the control shows;
        // at 1395 it is 5 and the control hides.
        return contentHeight > viewportHeight && contentHeight - viewportHeight - viewY > bottomSlack;
    }

    bool showsShowMore (bool enabled, int viewY, float scale)
    {
        return enabled && viewY <= (int) (32.0f * scale);
    }

    float showMoreTextSize (float scale)
    {
        // The pill height is truncated before scaling: scale 1 gives 19.2, clamped to 18, and
        // scale 0.75 gives 14.4.
        return juce::jlimit (13.0f, 18.0f, 0.4f * (float) (int) (48.0f * scale));
    }

    juce::Rectangle<int> showMoreBounds (juce::Rectangle<int> viewport, int textWidth, float scale)
    {
        const int height = juce::roundToInt (48.0f * scale);
        const int width = juce::jmin (textWidth + 60, viewport.getWidth() - 24);
        return { viewport.getCentreX() - width / 2, viewport.getY() + juce::roundToInt (12.0f * scale), width, height };
    }

    juce::Rectangle<int> scrollToBottomBounds (juce::Rectangle<int> view, float scale)
    {
        const bool large = scale > 0.65f;
        const int size = large ? 32 : 26;
        const int edge = large ? 6 : 0;
        // At scale 1 the control is 32 px square, with its corner 63 px in from the right edge and
        // 55 px up from the bottom.
        const int x = view.getRight() - edge - (int) (6.0f * scale) - (int) (12.0f * scale) - 39;
        const int y = view.getBottom() - edge - (int) (18.0f * scale) - 31;
        return { x, y, size, size };
    }

    bool containsRightToLeft (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = (juce::uint32) *p;
            if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
                return true;
        }
        return false;
    }

    bool shouldRightAlignPlaceholder (const juce::Array<ChatDisplayMessage>& messages, int index)
    {
        if (index <= 0 || index >= messages.size())
            return false;
        const auto& placeholder = messages.getReference (index);
        if (placeholder.isUser || placeholder.text != ConversationManager::thinkingPlaceholder)
            return false;

        // Walks back past empty and placeholder answers to the nearest user message; any other
        // answer text in between keeps the placeholder left-aligned.
        for (int i = index - 1; i >= 0; --i)
        {
            const auto& m = messages.getReference (i);
            if (m.isUser)
                return containsRightToLeft (m.text);
            if (m.text.isNotEmpty() && m.text != ConversationManager::thinkingPlaceholder)
                return false;
        }
        return false;
    }
}
