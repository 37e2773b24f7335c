#pragma once

#include "base/RequestEpoch.h"
#include "plugin/chat/ChatHistoryWindow.h"
#include "ui/bubble/ChatBubbleHost.h"
#include "ui/look/IconCache.h"
#include "ui/chat/ChatBubblePool.h"
#include "ui/chat/ChatHeightCache.h"
#include "ui/chat/ChatScrollViewport.h"
#include "ui/chat/ScrollToBottomButton.h"
#include "ui/chat/ScrollbarAutoHider.h"
#include "ui/chat/ShowMoreButton.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ChatBubbleComponent;
class DecoupledScrollSystem;

/** The scrolling column of messages in the chat panel: one bubble per message of the list it is
    given, taken from a pool of spare bubbles, stacked in a viewport. Bubbles further than
    200 px (scaled) from the visible area are hidden. Streamed text is gathered and handed to its
    bubble once per 16 ms tick, and the tick stops after twelve idle rounds.

    It reaches the rest of the window only through its hooks; the icons come from the window's
    icon cache. Threading: message thread only. */
class OptimizedChatView final : public juce::Component,
                                public ChatBubbleHost,
                                private juce::Timer
{
public:
    using ChatMessage = ChatDisplayMessage;

    static constexpr int tickMs = 16;
    static constexpr int idleTicksBeforeStop = 12;

    struct Hooks
    {
        /** Repaints wait while the wheel turns (may be null). */
        DecoupledScrollSystem* scrollSystem = nullptr;
        /** A bubble's Edit: the message goes back into the input. */
        std::function<void (const juce::String& text, int conversationIndex)> editMessage;
        std::function<void()> retry;
        /** The conversation index of the failed answer that shows Retry, or -1, and its error. */
        std::function<int()> failedAnswerIndex;
        std::function<juce::String()> failedAnswerError;
    };

    OptimizedChatView (IconCache& icons, Hooks hooks);
    ~OptimizedChatView() override;

    void addMessage (const ChatMessage& message);
    /** Does nothing when the list equals the one shown; otherwise rebinds only what changed. */
    void loadConversation (const juce::Array<ChatMessage>& newMessages);
    void clearMessages();
    void setScale (float newScale);
    float getScale() const noexcept { return scale; }

    void scrollToBottom();
    void scrollToBottomImmediate() { scrollToBottom(); }
    int getContentHeightPx() const;
    int getViewPositionYPx() const;
    void setViewPositionYPx (int y);
    bool isCurrentlyScrolling() const;

    void setShowMoreVisible (bool enabled);
    void setOnShowMore (std::function<void()> callback) { onShowMore = std::move (callback); }
    void updateShowMoreButtonVisibility();

    /** Appends streamed text to the message at index (ignored when out of range). */
    void appendToStreamingMessage (int index, const juce::String& text);
    void finalizeStreamingMessage (int index);
    bool isStreamingMessage (int index) const noexcept { return index >= 0 && index == streamingIndex; }
    bool isAnyMessageStreaming() const noexcept        { return streamingIndex >= 0; }

    const juce::Array<ChatMessage>& getMessages() const noexcept { return messages; }
    ChatBubbleComponent* getBubble (int index) const;
    juce::Viewport& getViewport() noexcept { return viewport; }
    void layoutMessages();
    void invalidateHeightCache();
    bool shouldRightAlignAssistantPlaceholder (int index) const;

    void resized() override;

    // ChatBubbleHost
    const juce::Drawable* getBubbleIcon (const juce::String& name, juce::Colour colour) override;
    void clearAllChatBubbleSelections() override;
    void clearAllTableSelections() override;
    void populateInputBarForEdit (const juce::String& text, int conversationIndex) override;
    void retryLastChatRequest() override;
    int getFailedAnswerIndex() const override;
    juce::String getFailedAnswerErrorText() const override;

    ShowMoreButton& getShowMoreButton() noexcept             { return showMoreButton; }
    ScrollToBottomButton& getScrollToBottomButton() noexcept { return scrollButton; }
    ScrollbarAutoHider& getScrollbarAutoHider() noexcept     { return scrollbarHider; }
    const ChatBubblePool& getBubblePool() const noexcept     { return pool; }
    const ChatHeightCache& getHeightCache() const noexcept   { return heights; }
    /** How many times a bubble was given a message (tests count rebinds). */
    int getBindCount() const noexcept { return bindCount; }
    /** Milliseconds of a monotonic clock; tests set their own. */
    std::function<double()> now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    /** Runs one tick now (tests drive the view without waiting for the timer). */
    void tick() { timerCallback(); }
    bool isTicking() const { return isTimerRunning(); }

private:
    void timerCallback() override;
    void wake();
    void bind (int index);
    void processStreamingUpdates();
    void validateHeights (int width);
    void layoutMessagesIncremental();
    void updateBubbleCulling();
    void viewPositionChanged();
    void updateScrollButton();
    void placeOverlays();
    void releaseFrom (int index);
    void resyncCursor();

    IconCache& icons;
    Hooks hooks;
    ChatScrollViewport viewport;
    juce::Component content;
    ScrollbarAutoHider scrollbarHider { viewport.getVerticalScrollBar(), true };
    ShowMoreButton showMoreButton;
    ScrollToBottomButton scrollButton;
    ChatBubblePool pool { this };

    juce::Array<ChatMessage> messages;
    std::vector<ChatBubbleComponent*> bubbles;
    ChatHeightCache heights;
    std::vector<int> positions;
    bool positionsValid = false;
    int layoutWidth = -1;

    float scale = 1.0f;
    bool showMoreEnabled = false;
    std::function<void()> onShowMore;

    int streamingIndex = -1;
    juce::String pendingText;
    std::atomic<bool> streamingUpdatePending { false }, layoutNeeded { false };

    bool scrolling = false;
    double lastWheelMs = 0.0, lastLayoutMs = 0.0;
    int lastViewY = 0;
    int idleTicks = 0;
    int bindCount = 0;
    SharedAliveFlag alive = makeAliveFlag();
};
