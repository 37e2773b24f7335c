/*
 * Shows a conversation as a vertical stack of pooled bubbles, one per message, placed from cached
 * heights and shown only inside a band around the view. Streamed text is appended to the message
 * at once but reaches its bubble in batches: appendToStreamingMessage queues it, and timerCallback
 * hands it over, invalidates that height and lays out again. The timer is restarted by wake and
 * stops itself after a run of idle ticks. The alive flag keeps delayed callbacks from acting once
 * the view is gone.
 */
#include "ui/chat/OptimizedChatView.h"

#include "base/DelayedCalls.h"
#include "plugin/chat/ChatTurnController.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/render/DecoupledScrollSystem.h"
#include "ui/chat/ChatViewRules.h"
#include "ui/render/CursorSync.h"

#include <utility>

namespace
{
    constexpr const char* searchingPrefix = "Searching the web...\n\n";
}

OptimizedChatView::OptimizedChatView (IconCache& iconCache, Hooks h) : icons (iconCache), hooks (std::move (h))
{
    setName ("ChatView");
    content.setName ("ChatContent");
    // Passing false leaves ownership of content with this view.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x40808080));
    // Only a vertical move counts; lastViewY is the position viewPositionChanged last saw.
    viewport.onVisibleAreaChanged = [this]
    {
        if (viewport.getViewPositionY() != lastViewY)
        {
            viewPositionChanged();
            wake();
        }
    };
    viewport.onWheelBegin = [this]
    {
        // scrolling clears itself 50 ms later, but isCurrentlyScrolling also counts 100 ms from
        // lastWheelMs, so the heights of a streaming answer stay deferred a little past the last
        // wheel event.
        scrolling = true;
        lastWheelMs = now();
        wake();
        DelayedCalls::after (50, [this, flag = alive]
        {
            if (flag->load())
                scrolling = false;
        });
        if (hooks.scrollSystem != nullptr)
            hooks.scrollSystem->beginScrollMode();
    };
    viewport.onWheelEnd = [this]
    {
        if (hooks.scrollSystem != nullptr)
            hooks.scrollSystem->endScrollMode();
    };
    addAndMakeVisible (viewport);

    addChildComponent (showMoreButton);
    showMoreButton.onClick = [this]
    {
        if (onShowMore != nullptr)
            onShowMore();
        resyncCursor();
    };
    addChildComponent (scrollButton);
    scrollButton.onClick = [this]
    {
        scrollToBottom();
        resyncCursor();
    };
}

OptimizedChatView::~OptimizedChatView()
{
    // Cleared first so a pending delayed call from onWheelBegin finds the view gone.
    alive->store (false);
    stopTimer();
    // Each bubble goes back to the pool, which detaches it from content.
    for (auto* bubble : bubbles)
        pool.release (*bubble);
    bubbles.clear();
}

//==============================================================================
void OptimizedChatView::wake()
{
    idleTicks = 0;
    // Any change restarts the idle count, and a stopped timer is started again.
    if (! isTimerRunning())
        startTimer (tickMs);
}

void OptimizedChatView::bind (int index)
{
    auto* bubble = bubbles[(size_t) index];
    const auto& m = messages.getReference (index);
    // The bubble takes the layout width before it receives its text, so it lays out at the right
    // width; its height stays at least one.
    if (layoutWidth > 0 && bubble->getWidth() != layoutWidth)
        bubble->setSize (layoutWidth, juce::jmax (1, bubble->getHeight()));
    bubble->setAttachmentRecord (m.isAttachmentRecord);
    bubble->setMessage (m.text, m.isUser, scale, index, m.conversationIndex, shouldRightAlignAssistantPlaceholder (index));
    // Resizing first keeps the index in range when bind runs for a message just added.
    heights.resize (messages.size());
    heights.invalidate (index);
    ++bindCount;
}

void OptimizedChatView::addMessage (const ChatMessage& message)
{
    // Pending streamed text is handed to its bubble before the list grows, so the layout below
    // includes it.
    processStreamingUpdates();
    messages.add (message);
    auto& bubble = pool.acquire();
    content.addAndMakeVisible (bubble);
    bubbles.push_back (&bubble);
    positionsValid = false;
    bind (messages.size() - 1);
    layoutMessages();
    wake();
}

void OptimizedChatView::loadConversation (const juce::Array<ChatMessage>& newMessages)
{
    processStreamingUpdates();
    // An identical list changes nothing and does not even wake the timer.
    if (newMessages == messages)
        return;

    const int oldCount = messages.size();
    const int common = juce::jmin (oldCount, newMessages.size());
    bool changed = oldCount != newMessages.size();

    // Surplus bubbles go back to the pool before the list is swapped.
    releaseFrom (newMessages.size());
    const auto old = std::exchange (messages, newMessages);
    // A streaming index past the new end is dropped together with its unsent text.
    if (streamingIndex >= messages.size())
    {
        streamingIndex = -1;
        pendingText.clear();
    }

    for (int i = 0; i < common; ++i)
    {
        // Within the shared prefix, only changed messages and bubbles still thinking are bound
        // again, so an unchanged history costs nothing; for example, old 5 and new 7 with the same
        // first 5 binds just the two new bubbles.
        if (old.getReference (i) != messages.getReference (i) || bubbles[(size_t) i]->isThinking())
        {
            bind (i);
            changed = true;
        }
    }
    for (int i = common; i < messages.size(); ++i)
    {
        auto& bubble = pool.acquire();
        content.addAndMakeVisible (bubble);
        bubbles.push_back (&bubble);
        bind (i);
    }

    // A different count always counts as a change, and positions are then rebuilt in full.
    if (changed)
    {
        positionsValid = false;
        layoutMessages();
    }
    wake();
}

void OptimizedChatView::releaseFrom (int index)
{
    while ((int) bubbles.size() > juce::jmax (0, index))
    {
        pool.release (*bubbles.back());
        bubbles.pop_back();
    }
    heights.resize ((int) bubbles.size());
    positionsValid = false;
}

void OptimizedChatView::clearMessages()
{
    streamingIndex = -1;
    pendingText.clear();
    streamingUpdatePending = false;
    releaseFrom (0);
    messages.clear();
    positions.clear();
    layoutMessages();
}

ChatBubbleComponent* OptimizedChatView::getBubble (int index) const
{
    return index >= 0 && index < (int) bubbles.size() ? bubbles[(size_t) index] : nullptr;
}

bool OptimizedChatView::shouldRightAlignAssistantPlaceholder (int index) const
{
    return ChatViewRules::shouldRightAlignPlaceholder (messages, index);
}

void OptimizedChatView::setScale (float newScale)
{
    if (juce::approximatelyEqual (scale, newScale))
        return;
    processStreamingUpdates();
    scale = newScale;
    showMoreButton.setScale (scale);
    // Every bubble is bound again because its text layout depends on the scale.
    for (int i = 0; i < (int) bubbles.size(); ++i)
        bind (i);
    positionsValid = false;
    layoutMessages();
    placeOverlays();
}

//==============================================================================
void OptimizedChatView::appendToStreamingMessage (int index, const juce::String& text)
{
    if (index < 0 || index >= messages.size() || text.isEmpty())
        return;
    // The message list grows at once; the bubble receives the text only in
    // processStreamingUpdates.
    messages.getReference (index).text << text;
    // Text still pending for another index is handed to its own bubble before the index changes.
    if (streamingIndex != index && pendingText.isNotEmpty())
        processStreamingUpdates();
    streamingIndex = index;
    pendingText << text;
    streamingUpdatePending = true;
    wake();
}

void OptimizedChatView::processStreamingUpdates()
{
    // exchange clears the flag in the same step that reads it, so each batch is applied once.
    if (! streamingUpdatePending.exchange (false))
        return;
    // With no bubble at streamingIndex, for example when it is -1, the pending text is dropped.
    if (auto* bubble = getBubble (streamingIndex); bubble != nullptr && pendingText.isNotEmpty())
    {
        // However many fragments arrived since the last tick, the bubble lays out once for them.
        bubble->appendToStreamingText (pendingText);
        heights.invalidate (streamingIndex);
        // The timer lays out afterwards, in the same tick when the tick did the hand-over.
        layoutNeeded = true;
    }
    pendingText.clear();
}

void OptimizedChatView::finalizeStreamingMessage (int index)
{
    if (index < 0 || index >= messages.size())
        return;
    processStreamingUpdates();
    auto& text = messages.getReference (index).text;
    // A leading searching notice is stripped from the stored text when the answer ends.
    if (text.startsWith (searchingPrefix))
        text = text.substring ((int) juce::String (searchingPrefix).length());
    if (auto* bubble = getBubble (index))
        bubble->finalizeStreamingText();
    if (streamingIndex == index)
        streamingIndex = -1;
    heights.invalidate (index);
    // Cleared because the layout runs now rather than on a tick.
    layoutNeeded = false;
    layoutMessages();
    wake();
}

//==============================================================================
void OptimizedChatView::validateHeights (int width)
{
    // A new width marks every height stale.
    heights.setWidth (width);
    heights.resize (messages.size());
    const bool deferStreaming = isCurrentlyScrolling();
    for (int i = 0; i < messages.size(); ++i)
    {
        // While the user scrolls, the streaming bubble is not re-measured, so the content keeps
        // its height under the wheel; its entry stays invalid and is measured on a later pass.
        if (heights.isValid (i) || (deferStreaming && i == streamingIndex))
            continue;
        if (auto* bubble = getBubble (i))
        {
            heights.set (i, bubble->getCurrentRenderedHeight (width));
            continue;
        }
        const auto& m = messages.getReference (i);
        // A message without a bubble gets an estimate, memoised by text, scale and width so
        // repeated layouts skip the measuring.
        auto h = heights.findEstimate (m.text, scale, width);
        if (h < 0)
        {
            h = ChatBubbleComponent::calculateHeightForMessage (m.text, m.isUser, scale, width);
            heights.storeEstimate (m.text, scale, width, h);
        }
        heights.set (i, h);
    }
}

void OptimizedChatView::layoutMessages()
{
    const int width = ChatViewRules::contentWidth (viewport.getWidth(), viewport.getScrollBarThickness());
    // The full pass runs when positions are stale, the width changed or the count differs;
    // otherwise only bounds that moved are touched.
    if (positionsValid && width == layoutWidth && (int) positions.size() == messages.size())
        return layoutMessagesIncremental();

    layoutWidth = width;
    validateHeights (width);
    const auto band = ChatViewRules::visibleBand (viewport.getViewPositionY(), viewport.getHeight(), scale);
    // For example, at scale 1 with no Show-more and heights 100 and 60, the tops are at 20 and 120
    // and the content is 20 + 160 + 40 = 220 high.
    int y = ChatViewRules::contentTopPadding (showMoreEnabled, scale);
    positions.assign ((size_t) messages.size(), 0);
    for (int i = 0; i < messages.size(); ++i)
    {
        const int h = heights.get (i);
        positions[(size_t) i] = y;
        if (auto* bubble = getBubble (i))
        {
            bubble->setBounds (0, y, width, h);
            bubble->setVisible (ChatViewRules::isInBand (band, y, h));
        }
        y += h;
    }
    content.setSize (width, y + juce::roundToInt (ChatViewRules::bottomPadding * scale));
    positionsValid = true;
    lastLayoutMs = now();
    // Culling and the overlays follow the new positions.
    viewPositionChanged();
}

void OptimizedChatView::layoutMessagesIncremental()
{
    const int width = layoutWidth;
    const int oldContentHeight = content.getHeight();
    // Measured before the heights change; being within 2 px of the end counts as at the bottom.
    const bool atBottom = viewport.getViewPositionY() >= oldContentHeight - viewport.getHeight() - 2;
    validateHeights (width);

    const auto band = ChatViewRules::visibleBand (viewport.getViewPositionY(), viewport.getHeight(), scale);
    int y = ChatViewRules::contentTopPadding (showMoreEnabled, scale);
    for (int i = 0; i < messages.size(); ++i)
    {
        const int h = heights.get (i);
        positions[(size_t) i] = y;
        if (auto* bubble = getBubble (i))
        {
            const juce::Rectangle<int> bounds (0, y, width, h);
            // Bounds and visibility are set only when they differ, so an unchanged bubble is left
            // alone.
            if (bubble->getBounds() != bounds)
                bubble->setBounds (bounds);
            const bool shown = ChatViewRules::isInBand (band, y, h);
            if (bubble->isVisible() != shown)
                bubble->setVisible (shown);
        }
        y += h;
    }
    const int contentHeight = y + juce::roundToInt (ChatViewRules::bottomPadding * scale);
    if (content.getHeight() != contentHeight || content.getWidth() != width)
        content.setSize (width, contentHeight);
    lastLayoutMs = now();

    // An answer streaming at the end keeps the end in view while the reader is there.
    if (streamingIndex >= 0 && atBottom && contentHeight > oldContentHeight)
        scrollToBottom();
    else
        viewPositionChanged();
}

void OptimizedChatView::invalidateHeightCache()
{
    heights.invalidateAll();
    positionsValid = false;
    // The re-measure waits for the next tick.
    layoutNeeded = true;
    wake();
}

void OptimizedChatView::updateBubbleCulling()
{
    const auto band = ChatViewRules::visibleBand (viewport.getViewPositionY(), viewport.getHeight(), scale);
    for (int i = 0; i < (int) bubbles.size() && i < (int) positions.size(); ++i)
    {
        const bool shown = ChatViewRules::isInBand (band, positions[(size_t) i], heights.get (i));
        if (bubbles[(size_t) i]->isVisible() != shown)
            bubbles[(size_t) i]->setVisible (shown);
    }
}

void OptimizedChatView::viewPositionChanged()
{
    // Recording the position here lets the timer and onVisibleAreaChanged skip positions already
    // handled.
    lastViewY = viewport.getViewPositionY();
    updateBubbleCulling();
    updateScrollButton();
    updateShowMoreButtonVisibility();
}

void OptimizedChatView::updateScrollButton()
{
    const bool shown = ! messages.isEmpty()
                       && ChatViewRules::showsScrollToBottom (content.getHeight(), viewport.getHeight(), viewport.getViewPositionY());
    if (scrollButton.isVisible() != shown)
    {
        scrollButton.setVisible (shown);
        repaint (scrollButton.getBounds().expanded (4));
        resyncCursor();
    }
}

void OptimizedChatView::updateShowMoreButtonVisibility()
{
    const bool shown = ChatViewRules::showsShowMore (showMoreEnabled, viewport.getViewPositionY(), scale);
    if (showMoreButton.isVisible() != shown)
    {
        showMoreButton.setVisible (shown);
        showMoreButton.repaint();
        resyncCursor();
    }
}

void OptimizedChatView::setShowMoreVisible (bool enabled)
{
    if (showMoreEnabled == enabled)
        return;
    showMoreEnabled = enabled;
    // The top padding depends on showMoreEnabled, so every position moves.
    positionsValid = false;
    layoutMessages();
    placeOverlays();
}

void OptimizedChatView::resyncCursor()
{
    // The layout moved under a resting mouse: the cursor follows what is under it now.
    resyncMainMouseCursorAfterStationaryLayoutChange();
}

//==============================================================================
void OptimizedChatView::scrollToBottom()
{
    // Content no taller than the view leaves the position where it is.
    if (! messages.isEmpty() && content.getHeight() > viewport.getHeight())
        viewport.setViewPosition (0, content.getHeight() - viewport.getHeight());
    viewPositionChanged();
    wake();
}

int OptimizedChatView::getContentHeightPx() const { return content.getHeight(); }
int OptimizedChatView::getViewPositionYPx() const { return viewport.getViewPositionY(); }

void OptimizedChatView::setViewPositionYPx (int y)
{
    viewport.setViewPosition (0, y);
    viewPositionChanged();
    wake();
}

bool OptimizedChatView::isCurrentlyScrolling() const
{
    // A wheel event in the last 100 ms counts even after the 50 ms flag has cleared.
    return scrolling || now() - lastWheelMs < 100.0;
}

void OptimizedChatView::timerCallback()
{
    bool worked = false;
    // Each tick first hands over streamed text, then runs a deferred layout, then reacts to a view
    // move not yet seen; any of these counts as work.
    if (streamingUpdatePending.load())
    {
        processStreamingUpdates();
        worked = true;
    }
    if (layoutNeeded.exchange (false))
    {
        layoutMessages();
        worked = true;
    }
    if (viewport.getViewPositionY() != lastViewY)
    {
        viewPositionChanged();
        worked = true;
    }

    // The timer stops only after idleTicksBeforeStop consecutive idle ticks, with no scrolling and
    // no layout in the last 99 ms.
    if (worked)
        idleTicks = 0;
    else if (! isCurrentlyScrolling() && now() - lastLayoutMs > 99.0 && ++idleTicks >= idleTicksBeforeStop)
        stopTimer();
}

//==============================================================================
void OptimizedChatView::placeOverlays()
{
    // The pill is placed from the viewport's bounds and the scroll control from the whole view's.
    showMoreButton.setBounds (ChatViewRules::showMoreBounds (viewport.getBounds(), showMoreButton.getTextWidth(), scale));
    scrollButton.setBounds (ChatViewRules::scrollToBottomBounds (getLocalBounds(), scale));
}

void OptimizedChatView::resized()
{
    // Read before the viewport resizes, so a view at the end stays at the end.
    const bool atBottom = viewport.getViewPositionY() >= content.getHeight() - viewport.getHeight() - 2;
    // The inset is capped at a quarter of the height: at scale 1 and 100 px high it is 25, not 30.
    const int inset = juce::jmin (juce::roundToInt ((float) ChatViewRules::viewportInset * scale), getHeight() / 4);
    viewport.setBounds (getLocalBounds().withTrimmedTop (inset).withTrimmedBottom (inset));
    const int width = ChatViewRules::contentWidth (viewport.getWidth(), viewport.getScrollBarThickness());
    // Only a new width forces the full pass; a height change keeps the positions.
    if (width != layoutWidth)
        positionsValid = false;
    layoutMessages();
    placeOverlays();
    if (atBottom)
        scrollToBottom();
    wake();
}

//==============================================================================
const juce::Drawable* OptimizedChatView::getBubbleIcon (const juce::String& name, juce::Colour colour)
{
    return icons.getCachedDrawable (name, colour);
}

void OptimizedChatView::clearAllChatBubbleSelections()
{
    for (auto* bubble : bubbles)
    {
        bubble->clearSelection();
        bubble->clearTableSelections();
    }
}

void OptimizedChatView::clearAllTableSelections()
{
    for (auto* bubble : bubbles)
        bubble->clearTableSelections();
}

void OptimizedChatView::populateInputBarForEdit (const juce::String& text, int conversationIndex)
{
    if (hooks.editMessage != nullptr)
        hooks.editMessage (text, conversationIndex);
}

void OptimizedChatView::retryLastChatRequest()
{
    if (hooks.retry != nullptr)
        hooks.retry();
}

int OptimizedChatView::getFailedAnswerIndex() const
{
    // The hook gives a conversation index, which is mapped to the first displayed message with
    // that index, or -1 when none matches.
    const int failed = hooks.failedAnswerIndex != nullptr ? hooks.failedAnswerIndex() : -1;
    if (failed < 0)
        return -1;
    for (int i = 0; i < messages.size(); ++i)
        if (messages.getReference (i).conversationIndex == failed)
            return i;
    return -1;
}

juce::String OptimizedChatView::getFailedAnswerErrorText() const
{
    return hooks.failedAnswerError != nullptr ? hooks.failedAnswerError() : juce::String();
}
