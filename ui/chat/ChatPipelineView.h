#pragma once

#include "plugin/chat/ChatTurnController.h"
#include "ui/editor/PluginEditor.h"

/** Shows what the turn controller decides: the editor's chat view, input bar, send button and
    timer, reached as the editor's own parts. Holds no state of the pipeline except the one
    pending streaming render.

    Threading: message thread only. */
class TonehavenAudioProcessorEditor::ChatPipelineView final : public ChatTurnController::View
{
public:
    explicit ChatPipelineView (TonehavenAudioProcessorEditor& editor);
    ~ChatPipelineView() override;

    std::optional<Collected> collectTurnForSend() override;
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
    void markDirty() override;
    bool saveNow() override;
    juce::String currentConversationId() const override;

    /** Rebuilds the chat view's list from the store; reloads only what differs. */
    void renderStreamingState();

private:
    TonehavenAudioProcessorEditor& editor;
    bool renderPending = false;
    SharedAliveFlag alive = makeAliveFlag();
};
