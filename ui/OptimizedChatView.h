#pragma once

#include "ui/PluginEditor.h"

#include <functional>

/** The scrolling column of messages in the chat panel. So far it keeps the message list it is
    given and draws the newest messages as plain bubbles from the bottom up; the chat view code
    replaces this with virtualised bubbles, streaming and paging. Message thread only. */
class TonehavenAudioProcessorEditor::OptimizedChatView final : public juce::Component
{
public:
    explicit OptimizedChatView (TonehavenAudioProcessorEditor& editor);

    void addMessage (const juce::String& text, bool isUser, int conversationIndex);
    /** Does nothing when the list equals the one shown. */
    void loadConversation (const juce::Array<ChatMessage>& newMessages);
    void clearMessages();
    void setScale (float newScale);
    void scrollToBottom();
    void setShowMoreVisible (bool enabled);
    void setOnShowMore (std::function<void()> callback) { onShowMore = std::move (callback); }

    const juce::Array<ChatMessage>& getMessages() const noexcept { return messages; }

    void paint (juce::Graphics& g) override;

private:
    TonehavenAudioProcessorEditor& editor;
    juce::Array<ChatMessage> messages;
    float scale = 1.0f;
    bool showMoreEnabled = false;
    std::function<void()> onShowMore;
};
