/*
 * Carries the chat session's decisions into the window: it gathers the typed text and upload chips
 * into a turn, appends streamed text to the last bubble, and coalesces full reloads into one
 * asynchronous render. Window state comes only through Hooks and Parts, and the shared alive flag,
 * cleared in the destructor, keeps queued callbacks from touching a destroyed view.
 */
#include "ui/chat/ChatPipelineView.h"

#include "ui/attach/AttachmentArea.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/look/IconButton.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/input/SendButtonComponent.h"
#include "ui/input/InputBarController.h"

namespace
{
    constexpr int idleTimerMs = 100;
}

ChatPipelineView::ChatPipelineView (ConversationManager& s, Parts p, Hooks h)
    : store (s), parts (std::move (p)), hooks (std::move (h))
{
}

ChatPipelineView::~ChatPipelineView()
{
    alive->store (false);
}

std::optional<ChatTurnController::TurnInput> ChatPipelineView::collectTurnForSend()
{
    // Read before any switch: switching conversations restores the other conversation's draft.
    const auto text = parts.input.getText().trim();
    auto id = hooks.currentConversationId();

    // A conversation is chosen here when none is current, the chat panel is hidden or the store
    // does not know the id; an existing conversation with no messages is reused instead of
    // creating another.
    if (id.isEmpty() || ! hooks.isChatPanelActive() || store.findConversationById (id) == nullptr)
    {
        const auto previous = id;
        auto* conversation = store.getConversation (id);
        if (conversation == nullptr || ! conversation->messages.isEmpty())
            id = hooks.createConversation();
        hooks.switchTo (id);

        // Files attached while no conversation was shown go with this message.
        if (previous.isNotEmpty() && previous != id)
        {
            // Chips move only when an earlier id existed and a different conversation was chosen.
            parts.attachments.moveChips (previous, id);
            hooks.showChips (id);
        }
    }

    ChatTurnController::TurnInput c;
    c.conversationId = id;
    c.text = text;

    bool allReady = true, anyChip = false;
    for (auto* chip : parts.attachments.getUploadsForConversation (id))
    {
        // Removed chips neither count as attached nor block sending.
        if (chip->isRemoved)
            continue;
        anyChip = true;
        // A single chip that is not ready, still analysing or failed analysis makes allReady
        // false.
        allReady = allReady && chip->isReady && ! chip->isAnalysing() && ! chip->analysisFailed();
        switch (chip->kind)
        {
            case UploadItemComponent::Kind::Image: c.imagePaths.add (chip->file.getFullPathName()); break;
            case UploadItemComponent::Kind::Audio:
                // The chip told the user a mix it could not measure won't be sent.
                if (c.audioPath.isEmpty() && ! chip->analysisFailed())
                {
                    // Only the first audio chip whose analysis did not fail is sent; later audio
                    // chips are skipped.
                    c.audioPath = chip->file.getFullPathName();
                    c.audioJob = chip->analyzerJob;
                }
                break;
            case UploadItemComponent::Kind::Other: c.otherFileNames.add (chip->displayName); break;
        }
    }

    // Text alone always sends; with no text, every chip must be ready. For example, empty text
    // with one image still uploading returns nothing and only refreshes the send button.
    if (text.isEmpty() && (! anyChip || ! allReady))
    {
        hooks.updateSendButton();
        return std::nullopt;
    }
    return c;
}

void ChatPipelineView::generatingChanged (bool isGenerating)
{
    parts.sendButton.setThinking (isGenerating);
    hooks.updateSendButton();
    for (auto* control : parts.lockedWhileGenerating)
        control->setEnabled (! isGenerating);
    // While generating, the timer runs at thinkingTickMs to drive the dots; otherwise it falls
    // back to idleTimerMs.
    hooks.runTimerEvery (isGenerating ? ChatTurnController::thinkingTickMs : idleTimerMs);
}

void ChatPipelineView::reloadConversation (const juce::String& conversationId)
{
    if (hooks.isChatPanelActive() && conversationId == hooks.currentConversationId())
        hooks.loadIntoChat (conversationId);
}

bool ChatPipelineView::appendToStreamingBubble (const juce::String& text)
{
    auto& view = parts.chatView;
    const auto& shown = view.getMessages();
    // Nothing is appended when there is no message or the last one is the user's; false reports
    // that.
    if (shown.isEmpty() || shown.getLast().isUser)
        return false;

    const int last = shown.size() - 1;
    auto* bubble = view.getBubble (last);
    if (bubble == nullptr)
        return false;

    // A continued answer goes on in the bubble that already shows its first part.
    if (! bubble->isStreaming() && bubble->getMessageText().isNotEmpty() && ! bubble->isThinking())
        bubble->seedStreamingResume (bubble->getMessageText());
    // The view batches the text; the bubble receives it on the view's next tick.
    view.appendToStreamingMessage (last, text);
    return true;
}

void ChatPipelineView::scheduleStreamingUIUpdate()
{
    if (renderPending)
        return;
    // Any number of calls before the queued callback runs cause a single render.
    renderPending = true;
    juce::MessageManager::callAsync ([this, flag = alive]
    {
        if (! flag->load())
            return;
        // The flag is cleared before rendering, so a request made during the render queues
        // another.
        renderPending = false;
        renderStreamingState();
    });
}

void ChatPipelineView::renderStreamingState()
{
    const auto id = hooks.currentConversationId();
    // Nothing renders while the chat panel is hidden or no conversation is current.
    if (hooks.isChatPanelActive() && id.isNotEmpty())
        hooks.loadIntoChat (id);
}

void ChatPipelineView::finalizeStreamingBubble()
{
    auto& view = parts.chatView;
    if (! view.getMessages().isEmpty())
        view.finalizeStreamingMessage (view.getMessages().size() - 1);
}

void ChatPipelineView::clearInputAfterSend (const juce::String& conversationId)
{
    parts.drafts.forgetDraft (conversationId);
    parts.drafts.applyInputDraftText ({});
    parts.attachments.clearSentChips (conversationId);
    hooks.updatePlaceholder();
}

void ChatPipelineView::focusInput()
{
    if (parts.input.isShowing())
        parts.input.grabKeyboardFocus();
}

void ChatPipelineView::showRetryChip (int)
{
    parts.chatView.repaint();
    for (int i = 0; i < parts.chatView.getMessages().size(); ++i)
        if (auto* bubble = parts.chatView.getBubble (i))
            bubble->repaint();
}

void ChatPipelineView::showRateLimitWarning()
{
    parts.drafts.showRateLimitWarning();
}

void ChatPipelineView::showTextForEdit (const juce::String& text)
{
    parts.drafts.applyInputDraftText (text);
    parts.input.moveCaretToEnd();
    focusInput();
    hooks.updatePlaceholder();
}

void ChatPipelineView::thinkingTick()
{
    auto& view = parts.chatView;
    if (! view.getMessages().isEmpty())
        if (auto* bubble = view.getBubble (view.getMessages().size() - 1))
            if (bubble->isThinking())
                bubble->repaint();
}
