#include "ui/OptimizedChatView.h"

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
}

Editor::OptimizedChatView::~OptimizedChatView() = default;

void Editor::OptimizedChatView::addMessage (const juce::String& text, bool isUser, int conversationIndex)
{
    messages.add ({ text, isUser, conversationIndex });
    auto bubble = std::make_unique<ChatBubbleComponent> (this);
    content.addAndMakeVisible (*bubble);
    bubble->setSize (juce::jmax (1, viewport.getMaximumVisibleWidth()), 1);
    bubble->setMessage (text, isUser, scale, messages.size() - 1, conversationIndex);
    bubbles.push_back (std::move (bubble));
    layoutMessages();
}

void Editor::OptimizedChatView::loadConversation (const juce::Array<ChatMessage>& newMessages)
{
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
    bubbles.clear();
    const int width = juce::jmax (1, viewport.getMaximumVisibleWidth());
    for (int i = 0; i < messages.size(); ++i)
    {
        const auto& m = messages.getReference (i);
        auto bubble = std::make_unique<ChatBubbleComponent> (this);
        content.addAndMakeVisible (*bubble);
        bubble->setSize (width, 1);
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
    if (juce::approximatelyEqual (scale, newScale))
        return;
    scale = newScale;
    rebuildBubbles();
}

void Editor::OptimizedChatView::scrollToBottom()
{
    viewport.setViewPosition (0, juce::jmax (0, content.getHeight() - viewport.getHeight()));
}

void Editor::OptimizedChatView::setShowMoreVisible (bool enabled)
{
    showMoreEnabled = enabled;
}

void Editor::OptimizedChatView::appendToStreamingMessage (int index, const juce::String& text)
{
    if (auto* bubble = getBubble (index))
    {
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
    const int width = juce::jmax (400, viewport.getWidth() - viewport.getScrollBarThickness());
    int y = juce::roundToInt (12.0f * scale);
    for (auto& bubble : bubbles)
    {
        bubble->setSize (width, juce::jmax (1, bubble->getHeight()));
        const int height = bubble->getCurrentRenderedHeight (width);
        bubble->setBounds (0, y, width, height);
        y += height;
    }
    content.setSize (width, y + juce::roundToInt (40.0f * scale));
}

void Editor::OptimizedChatView::resized()
{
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
