#include "ui/OptimizedChatView.h"

#include "ui/Theme.h"
#include "ui/Typography.h"

using Editor = TonehavenAudioProcessorEditor;

Editor::OptimizedChatView::OptimizedChatView (TonehavenAudioProcessorEditor& ed) : editor (ed)
{
    setName ("ChatView");
    setInterceptsMouseClicks (false, false);
}

void Editor::OptimizedChatView::addMessage (const juce::String& text, bool isUser, int conversationIndex)
{
    messages.add ({ text, isUser, conversationIndex });
    repaint();
}

void Editor::OptimizedChatView::loadConversation (const juce::Array<ChatMessage>& newMessages)
{
    if (newMessages == messages)
        return;
    messages = newMessages;
    repaint();
}

void Editor::OptimizedChatView::clearMessages()
{
    messages.clear();
    repaint();
}

void Editor::OptimizedChatView::setScale (float newScale)
{
    scale = newScale;
    repaint();
}

void Editor::OptimizedChatView::scrollToBottom()
{
    repaint();
}

void Editor::OptimizedChatView::setShowMoreVisible (bool enabled)
{
    showMoreEnabled = enabled;
}

void Editor::OptimizedChatView::paint (juce::Graphics& g)
{
    const auto font = getInterFont (15.0f * scale / 0.75f, 400);
    const float pad = 30.0f * scale, inner = 14.0f * scale, gap = 14.0f * scale;
    const float maxBubble = (float) getWidth() * 0.62f;
    float bottom = (float) getHeight() - pad;

    for (int i = messages.size(); --i >= 0 && bottom > pad;)
    {
        const auto& m = messages.getReference (i);
        if (m.text.isEmpty() || m.text == ConversationManager::thinkingPlaceholder)
            continue;

        juce::AttributedString text;
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (m.text, font, m.isUser ? ZozereDidadi::userMessageText : ZozereDidadi::textBody);
        juce::TextLayout layout;
        layout.createLayout (text, maxBubble - 2 * inner);

        const float w = juce::jmin (maxBubble, layout.getWidth() + 2 * inner + 1);
        const float h = layout.getHeight() + 2 * inner;
        const float x = m.isUser ? (float) getWidth() - pad - w : pad;
        juce::Rectangle<float> bubble (x, bottom - h, w, h);
        if (m.isUser)
        {
            g.setColour (ZozereDidadi::primary);
            g.fillRoundedRectangle (bubble, 16.0f * scale);
        }
        layout.draw (g, bubble.reduced (inner));
        bottom -= h + gap;
    }
    juce::ignoreUnused (editor, showMoreEnabled);
}
