#pragma once

#include "ui/ChatBubbleHost.h"
#include "ui/PluginEditor.h"

#include <functional>
#include <memory>
#include <vector>

class ChatBubbleComponent;

/** The scrolling column of messages in the chat panel. So far it keeps one bubble per message of
    the list it is given, stacked in a viewport, and streams text into a bubble; the chat view code
    replaces this with virtualised, pooled bubbles, coalesced streaming and paging.

    Threading: message thread only. */
class TonehavenAudioProcessorEditor::OptimizedChatView final : public juce::Component,
                                                               public ChatBubbleHost
{
public:
    explicit OptimizedChatView (TonehavenAudioProcessorEditor& editor);
    ~OptimizedChatView() override;

    void addMessage (const ChatMessage& message);
    /** Does nothing when the list equals the one shown. */
    void loadConversation (const juce::Array<ChatMessage>& newMessages);
    void clearMessages();
    void setScale (float newScale);
    void scrollToBottom();
    void setShowMoreVisible (bool enabled);
    void setOnShowMore (std::function<void()> callback) { onShowMore = std::move (callback); }

    /** Appends streamed text to the message at index (ignored when out of range). */
    void appendToStreamingMessage (int index, const juce::String& text);
    void finalizeStreamingMessage (int index);

    const juce::Array<ChatMessage>& getMessages() const noexcept { return messages; }
    ChatBubbleComponent* getBubble (int index) const;
    juce::Viewport& getViewport() noexcept { return viewport; }
    void layoutMessages();

    void resized() override;

    // ChatBubbleHost
    const juce::Drawable* getBubbleIcon (const juce::String& name, juce::Colour colour) override;
    void clearAllChatBubbleSelections() override;
    void clearAllTableSelections() override;
    void populateInputBarForEdit (const juce::String& text, int conversationIndex) override;
    void retryLastChatRequest() override;
    int getFailedAnswerIndex() const override;
    juce::String getFailedAnswerErrorText() const override;

    juce::Button& getShowMoreButton() noexcept { return showMoreButton; }

private:
    void rebuildBubbles();

    TonehavenAudioProcessorEditor& editor;
    juce::Array<ChatMessage> messages;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<ChatBubbleComponent>> bubbles;
    float scale = 1.0f;
    bool showMoreEnabled = false;
    juce::TextButton showMoreButton { "Show earlier messages" };
    std::function<void()> onShowMore;
};
