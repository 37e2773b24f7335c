#include "ui/chat/ChatPipelineView.h"

#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/look/IconButton.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/input/SendButtonComponent.h"
#include "ui/input/InputBarController.h"

using Editor = TonehavenAudioProcessorEditor;

namespace
{
    constexpr int idleTimerMs = 100;
}

Editor::ChatPipelineView::ChatPipelineView (TonehavenAudioProcessorEditor& ed) : editor (ed) {}

Editor::ChatPipelineView::~ChatPipelineView()
{
    alive->store (false);
}

std::optional<ChatTurnController::View::Collected> Editor::ChatPipelineView::collectTurnForSend()
{
    auto& store = *editor.conversationManager;
    // Read before any switch: switching conversations restores the other conversation's draft.
    const auto text = editor.getMessageInput().getText().trim();
    auto id = editor.currentConversationId();

    if (id.isEmpty() || ! editor.isChatPanelActive() || store.findConversationById (id) == nullptr)
    {
        const auto previous = id;
        auto* conversation = store.getConversation (id);
        if (conversation == nullptr || ! conversation->messages.isEmpty())
            id = store.createConversation ("New Conversation");
        editor.switchToConversation (id);

        // Files attached while no conversation was shown go with this message.
        if (previous.isNotEmpty() && previous != id)
        {
            editor.getAttachments().moveChips (previous, id);
            editor.showUploadsForConversation (id);
        }
    }

    Collected c;
    c.conversationId = id;
    c.text = text;

    bool allReady = true, anyChip = false;
    for (auto* chip : editor.getUploadsForConversation (id))
    {
        if (chip->isRemoved)
            continue;
        anyChip = true;
        allReady = allReady && chip->isReady && ! chip->isAnalysing() && ! chip->analysisFailed();
        switch (chip->kind)
        {
            case UploadItemComponent::Kind::Image: c.imagePaths.add (chip->file.getFullPathName()); break;
            case UploadItemComponent::Kind::Audio:
                // The chip told the user a mix it could not measure won't be sent.
                if (c.audioPath.isEmpty() && ! chip->analysisFailed())
                {
                    c.audioPath = chip->file.getFullPathName();
                    c.audioJob = chip->analyzerJob;
                }
                break;
            case UploadItemComponent::Kind::Other: c.otherFileNames.add (chip->displayName); break;
        }
    }

    if (text.isEmpty() && (! anyChip || ! allReady))
    {
        editor.updateSendButtonEnabledState();
        return std::nullopt;
    }
    return c;
}

void Editor::ChatPipelineView::generatingChanged (bool isGenerating)
{
    editor.getSendButton().setThinking (isGenerating);
    editor.updateSendButtonEnabledState();
    editor.getSizeToggle().setEnabled (! isGenerating);
    editor.getMinimiseButton().setEnabled (! isGenerating);
    editor.startTimer (isGenerating ? ChatTurnController::thinkingTickMs : idleTimerMs);
}

void Editor::ChatPipelineView::reloadConversation (const juce::String& conversationId)
{
    if (editor.isChatPanelActive() && conversationId == editor.currentConversationId())
        editor.loadConversationIntoChat (conversationId);
}

bool Editor::ChatPipelineView::appendToStreamingBubble (const juce::String& text)
{
    auto& view = *editor.chatView;
    const auto& shown = view.getMessages();
    if (shown.isEmpty() || shown.getLast().isUser)
        return false;

    const int last = shown.size() - 1;
    auto* bubble = view.getBubble (last);
    if (bubble == nullptr)
        return false;

    // A continued answer goes on in the bubble that already shows its first part.
    if (! bubble->isStreaming() && bubble->getMessageText().isNotEmpty() && ! bubble->isThinking())
        bubble->seedStreamingResume (bubble->getMessageText());
    view.appendToStreamingMessage (last, text);
    return true;
}

void Editor::ChatPipelineView::scheduleStreamingUIUpdate()
{
    if (renderPending)
        return;
    renderPending = true;
    juce::MessageManager::callAsync ([this, flag = alive]
    {
        if (! flag->load())
            return;
        renderPending = false;
        renderStreamingState();
    });
}

void Editor::ChatPipelineView::renderStreamingState()
{
    const auto id = editor.currentConversationId();
    if (editor.isChatPanelActive() && id.isNotEmpty())
        editor.loadConversationIntoChat (id);
}

void Editor::ChatPipelineView::finalizeStreamingBubble()
{
    auto& view = *editor.chatView;
    if (! view.getMessages().isEmpty())
        view.finalizeStreamingMessage (view.getMessages().size() - 1);
}

void Editor::ChatPipelineView::clearInputAfterSend (const juce::String& conversationId)
{
    editor.getInputBarController().forgetDraft (conversationId);
    editor.applyInputDraftText ({});
    editor.getAttachments().clearSentChips (conversationId);
    editor.showPlaceholderIfIdle();
}

void Editor::ChatPipelineView::focusInput()
{
    if (editor.getMessageInput().isShowing())
        editor.getMessageInput().grabKeyboardFocus();
}

void Editor::ChatPipelineView::showRetryChip (int)
{
    editor.chatView->repaint();
    for (int i = 0; i < editor.chatView->getMessages().size(); ++i)
        if (auto* bubble = editor.chatView->getBubble (i))
            bubble->repaint();
}

void Editor::ChatPipelineView::showRateLimitWarning()
{
    editor.getInputBarController().showRateLimitWarning();
}

void Editor::ChatPipelineView::showTextForEdit (const juce::String& text)
{
    editor.applyInputDraftText (text);
    editor.getMessageInput().moveCaretToEnd();
    focusInput();
    editor.showPlaceholderIfIdle();
}

void Editor::ChatPipelineView::thinkingTick()
{
    auto& view = *editor.chatView;
    if (! view.getMessages().isEmpty())
        if (auto* bubble = view.getBubble (view.getMessages().size() - 1))
            if (bubble->isThinking())
                bubble->repaint();
}

void Editor::ChatPipelineView::markDirty()
{
    editor.markDirty();
}

bool Editor::ChatPipelineView::saveNow()
{
    return editor.saveConversations();
}

juce::String Editor::ChatPipelineView::currentConversationId() const
{
    return editor.currentConversationId();
}
