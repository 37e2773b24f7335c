#pragma once

#include "base/RequestEpoch.h"
#include "plugin/chat/ChatSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class AttachmentArea;
class ChatInputEditor;
class InputBarController;
class OptimizedChatView;
class SendButtonComponent;

/** Shows what the instance's chat session decides: the chat view, the input bar, the send
    button and the window's timer. Holds no state of the pipeline except the one pending
    streaming render.

    Threading: message thread only. */
class ChatPipelineView final : public ChatSession::View
{
public:
    /** The window's parts it shows the pipeline in; they outlive it. */
    struct Parts
    {
        OptimizedChatView& chatView;
        ChatInputEditor& input;
        InputBarController& drafts;
        AttachmentArea& attachments;
        SendButtonComponent& sendButton;
        /** Controls that stay disabled while an answer is being generated. */
        juce::Array<juce::Component*> lockedWhileGenerating;
    };

    struct Hooks
    {
        std::function<juce::String()> currentConversationId;
        std::function<bool()> isChatPanelActive;
        /** A new conversation of this window's; it becomes the current one. */
        std::function<juce::String()> createConversation;
        std::function<void (const juce::String&)> switchTo;
        std::function<void (const juce::String&)> loadIntoChat;
        std::function<void (const juce::String&)> showChips;
        std::function<void()> updateSendButton;
        std::function<void()> updatePlaceholder;
        /** The window's timer runs at this interval (thinking dots while generating). */
        std::function<void (int intervalMs)> runTimerEvery;
    };

    ChatPipelineView (ConversationManager& store, Parts parts, Hooks hooks);
    ~ChatPipelineView() override;

    /** Picks (or creates) the conversation and collects what was typed and attached; nothing
        when there is nothing to send yet. */
    std::optional<ChatTurnController::TurnInput> collectTurnForSend();

    void generatingChanged (bool isGenerating) override;
    void reloadConversation (const juce::String& conversationId) override;
    bool appendToStreamingBubble (const juce::String& text) override;
    void scheduleStreamingUIUpdate() override;
    void finalizeStreamingBubble() override;
    void clearInputAfterSend (const juce::String& conversationId) override;
    void focusInput() override;
    void showRetryChip (int conversationIndex) override;
    void showRateLimitWarning() override;
    void showTextForEdit (const juce::String& text) override;
    void thinkingTick() override;

    /** Rebuilds the chat view's list from the store; reloads only what differs. */
    void renderStreamingState();

private:
    ConversationManager& store;
    Parts parts;
    Hooks hooks;
    bool renderPending = false;
    SharedAliveFlag alive = makeAliveFlag();
};
