/*
 * Hosts the chat as a viewport over a content component that stacks one ChatBubbleComponent per
 * ChatMessage, with an optional show-more button at the top. messages and bubbles are kept in step
 * by index, so bubble i shows message i. addMessage appends a single bubble, while
 * loadConversation, clearMessages and setScale rebuild them all. layoutMessages measures each
 * bubble at the current width and sizes the content to match. Streamed text is added to both the
 * stored message and its bubble; icons, edits, retries and the failed-answer lookup go to the
 * editor.
 */
#include "ui/OptimizedChatView.h"

#include "plugin/chat/ChatTurnController.h"
#include "ui/ChatBubbleComponent.h"

using Editor = TonehavenAudioProcessorEditor;

Editor::OptimizedChatView::OptimizedChatView (TonehavenAudioProcessorEditor& ed) : editor (ed)
{
    setName ("ChatView");
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x40808080));
    addAndMakeVisible (viewport);
    content.addChildComponent (showMoreButton);
    showMoreButton.onClick = [this] { if (onShowMore != nullptr) onShowMore(); };
}

Editor::OptimizedChatView::~OptimizedChatView() = default;

void Editor::OptimizedChatView::addMessage (const ChatMessage& message)
{
    messages.add (message);
    auto bubble = std::make_unique<ChatBubbleComponent> (this);
    content.addAndMakeVisible (*bubble);
    bubble->setSize (juce::jmax (1, viewport.getMaximumVisibleWidth()), 1);
    bubble->setAttachmentRecord (message.isAttachmentRecord);
    // messages.size() - 1 is the new message's position, which is also the index of its bubble.
    bubble->setMessage (message.text, message.isUser, scale, messages.size() - 1, message.conversationIndex);
    bubbles.push_back (std::move (bubble));
    layoutMessages();
}

void Editor::OptimizedChatView::loadConversation (const juce::Array<ChatMessage>& newMessages)
{
    // An identical conversation skips the rebuild entirely.
    if (newMessages == messages)
        return;
    messages = newMessages;
    rebuildBubbles();
}

void Editor::OptimizedChatView::clearMessages()
{
    messages.clear();
    rebuildBubbles();
}

void Editor::OptimizedChatView::rebuildBubbles()
{
    // The old bubbles are destroyed before new ones are made for every message at the current
    // width and scale.
    bubbles.clear();
    const int width = juce::jmax (1, viewport.getMaximumVisibleWidth());
    for (int i = 0; i < messages.size(); ++i)
    {
        const auto& m = messages.getReference (i);
        auto bubble = std::make_unique<ChatBubbleComponent> (this);
        content.addAndMakeVisible (*bubble);
        bubble->setSize (width, 1);
        bubble->setAttachmentRecord (m.isAttachmentRecord);
        bubble->setMessage (m.text, m.isUser, scale, i, m.conversationIndex);
        bubbles.push_back (std::move (bubble));
    }
    layoutMessages();
}

ChatBubbleComponent* Editor::OptimizedChatView::getBubble (int index) const
{
    return index >= 0 && index < (int) bubbles.size() ? bubbles[(size_t) index].get() : nullptr;
}

void Editor::OptimizedChatView::setScale (float newScale)
{
    // Scale changes too small to matter do not trigger a full rebuild.
    if (juce::approximatelyEqual (scale, newScale))
        return;
    scale = newScale;
    rebuildBubbles();
}

void Editor::OptimizedChatView::scrollToBottom()
{
    // For example, a content height of 1000 in a 400 px view scrolls to y = 600; content shorter
    // than the view stays at 0.
    viewport.setViewPosition (0, juce::jmax (0, content.getHeight() - viewport.getHeight()));
}

void Editor::OptimizedChatView::setShowMoreVisible (bool enabled)
{
    if (showMoreEnabled == enabled)
        return;
    showMoreEnabled = enabled;
    layoutMessages();
}

void Editor::OptimizedChatView::appendToStreamingMessage (int index, const juce::String& text)
{
    if (auto* bubble = getBubble (index))
    {
        // The stored text is kept in step with the bubble so that a later rebuild reproduces what
        // was streamed.
        messages.getReference (index).text << text;
        bubble->appendToStreamingText (text);
        layoutMessages();
    }
}

void Editor::OptimizedChatView::finalizeStreamingMessage (int index)
{
    if (auto* bubble = getBubble (index))
    {
        bubble->finalizeStreamingText();
        layoutMessages();
    }
}

void Editor::OptimizedChatView::layoutMessages()
{
    // The width never goes below 400. At a scale of 1.5 the top margin is 18 and the show-more
    // button is 360 by 54, centred.
    const int width = juce::jmax (400, viewport.getWidth() - viewport.getScrollBarThickness());
    int y = juce::roundToInt (12.0f * scale);
    showMoreButton.setVisible (showMoreEnabled);
    if (showMoreEnabled)
    {
        const int h = juce::roundToInt (36.0f * scale);
        showMoreButton.setBounds ((width - juce::roundToInt (240.0f * scale)) / 2, y, juce::roundToInt (240.0f * scale), h);
        y += h + juce::roundToInt (8.0f * scale);
    }
    for (auto& bubble : bubbles)
    {
        // Each bubble is given the new width before its rendered height at that width is read.
        bubble->setSize (width, juce::jmax (1, bubble->getHeight()));
        const int height = bubble->getCurrentRenderedHeight (width);
        bubble->setBounds (0, y, width, height);
        y += height;
    }
    // 40 px, scaled, of padding is left below the last bubble.
    content.setSize (width, y + juce::roundToInt (40.0f * scale));
}

void Editor::OptimizedChatView::resized()
{
    // Whether the view was at the bottom, within 2 px, is checked before relayout so that a resize
    // keeps the newest message in view.
    const bool atBottom = viewport.getViewPositionY() >= content.getHeight() - viewport.getHeight() - 2;
    viewport.setBounds (getLocalBounds());
    layoutMessages();
    if (atBottom)
        scrollToBottom();
}

const juce::Drawable* Editor::OptimizedChatView::getBubbleIcon (const juce::String& name, juce::Colour colour)
{
    return editor.getCachedDrawable (name, colour);
}

void Editor::OptimizedChatView::clearAllChatBubbleSelections()
{
    for (auto& bubble : bubbles)
    {
        bubble->clearSelection();
        bubble->clearTableSelections();
    }
}

void Editor::OptimizedChatView::clearAllTableSelections()
{
    for (auto& bubble : bubbles)
        bubble->clearTableSelections();
}

void Editor::OptimizedChatView::populateInputBarForEdit (const juce::String& text, int conversationIndex)
{
    editor.populateInputBarForEdit (text, conversationIndex);
}

void Editor::OptimizedChatView::retryLastChatRequest()
{
    editor.retryLastChatRequest();
}

// The retry chip's conversation index is mapped to the first message carrying that index; the
// result is -1 when there is no chip or no match.
int Editor::OptimizedChatView::getFailedAnswerIndex() const
{
    const int failed = editor.getChatTurns().getRetryChipIndex();
    if (failed < 0)
        return -1;
    for (int i = 0; i < messages.size(); ++i)
        if (messages.getReference (i).conversationIndex == failed)
            return i;
    return -1;
}

juce::String Editor::OptimizedChatView::getFailedAnswerErrorText() const
{
    return editor.getChatTurns().getRetryErrorText();
}
