#pragma once

#include "ui/bubble/BubbleTextSelection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ChatBubbleHost;

/** The pointer and the keyboard on a message bubble: selecting text by dragging, double and
    triple clicks, opening links, the hover state that shows the copy and edit buttons, the
    Retry button's hover, the check shown after copying, the keyboard shortcuts and the items of
    the context menu. Points are in the bubble's coordinates.

    Threading: message thread only. Links open only when they are http or https. */
class BubbleInteraction
{
public:
    /** What the interaction asks of its bubble. */
    struct Callbacks
    {
        /** Where the top-left of the text sits in the bubble. */
        std::function<juce::Point<float>()> textOrigin;
        /** Whether the bubble shows text (not the thinking dots, images or an audio chip). */
        std::function<bool()> showsText;
        /** Presses the Retry, copy or edit button under a point; false when there is none. */
        std::function<bool (juce::Point<float>)> clickButton;
        std::function<bool (juce::Point<float>)> isOnRetryButton;
        /** The image under a point, or nullptr. */
        std::function<const juce::Image* (juce::Point<float>)> imageAt;
        /** The message as plain text, tables as tab-separated lines. */
        std::function<juce::String()> fullText;
        std::function<void()> clearTableSelections;
    };

    /** bubble is repainted and focused; layout must outlive the interaction. */
    BubbleInteraction (juce::Component& bubble, const BubbleTextLayout& layout, ChatBubbleHost* host, Callbacks callbacks);

    /** Puts non-empty text on the system clipboard. */
    static void copyToClipboard (const juce::String& text);

    BubbleTextSelection& getSelection() noexcept { return selection; }
    const BubbleTextSelection& getSelection() const noexcept { return selection; }
    int characterIndexAt (juce::Point<float> position, bool clamp) const;
    juce::String linkAt (juce::Point<float> position) const;

    bool isHovered() const noexcept { return hovered; }
    void setHovered (bool isHovered) noexcept { hovered = isHovered; }
    bool isRetryHovered() const noexcept { return retryHovered; }

    /** Milliseconds on a monotonic counter; tests replace it. */
    using Clock = std::function<juce::uint32()>;
    void setClock (Clock newClock) { clock = std::move (newClock); }

    /** Shows the check in place of the copy icon for two seconds. */
    void showCopiedCheck();
    /** Ends the check once its two seconds are over; true while it shows. */
    bool updateCopiedCheck();
    bool isShowingCopiedCheck() const noexcept { return justCopied; }

    /** The context menu's items: copy the selection, copy everything, select all. */
    juce::PopupMenu makeContextMenu() const;
    void handleContextMenuResult (int itemId);

    /** A press that is not a popup-menu click. */
    void mouseDown (const juce::MouseEvent& e);
    void mouseDrag (const juce::MouseEvent& e);
    void mouseUp (const juce::MouseEvent& e);
    void mouseMove (const juce::MouseEvent& e);
    void mouseEnter (const juce::MouseEvent& e);
    void mouseExit();
    bool keyPressed (const juce::KeyPress& key);

private:
    juce::Component& bubble;
    const BubbleTextLayout& layout;
    ChatBubbleHost* host;
    Callbacks callbacks;
    BubbleTextSelection selection;

    bool hovered = false, retryHovered = false, justCopied = false;
    juce::uint32 copiedAtMs = 0;
    Clock clock = [] { return juce::Time::getMillisecondCounter(); };
    juce::Point<float> lastMousePosition;

    JUCE_DECLARE_NON_COPYABLE (BubbleInteraction)
};
