#pragma once

#include "plugin/attach/SessionAttachments.h"
#include "plugin/chat/ChatTurnController.h"
#include "store/SharedConversationStore.h"

#include <memory>
#include <vector>

class TonehavenAudioProcessor;

/** The chat of one plug-in instance, kept by the processor so that it outlives the window: the
    turn controller with its running request, the conversation the instance shows, and its hold
    on the process's shared conversation store. A window attaches as a view while it is open;
    an answer, its title and its memory records go on into the store (and are saved) when no
    window is attached, and a window attached later shows them as they are. Several windows of
    the same instance can be attached at once and show the same state.

    The files attached to each conversation's next message (with their analyses and uploads)
    belong here too.

    Threading: message thread only. The store is acquired on first use, so an instance that never
    opens its window or sends loads no conversations. */
class ChatSession final : private ChatTurnController::View
{
public:
    using TurnInput = ChatTurnController::TurnInput;

    /** What an attached window does for the pipeline. */
    using View = ChatTurnView;

    explicit ChatSession (TonehavenAudioProcessor& processor);
    ~ChatSession() override;

    void attach (View& view);
    void detach (View& view);
    int getNumAttachedViews() const noexcept { return (int) views.size(); }

    SharedConversationStore& getSharedStore();
    /** The files waiting to go with each conversation's next message. */
    SessionAttachments& getAttachments();
    ConversationManager& getStore()     { return getSharedStore().getManager(); }
    ChatTurnController& getTurns();

    /** The conversation this instance shows; the store's "current" follows it, so that the
        index keeps naming the conversation last chosen. */
    juce::String getCurrentConversationId();
    void setCurrentConversationId (const juce::String& id);

    /** See ChatTurnController::prepareSend and send. */
    bool prepareSend()                  { return getTurns().prepareSend(); }
    void send (TurnInput input)         { getTurns().send (std::move (input)); }

    /** Saves the store now; false (and still dirty) when a file could not be written. */
    bool save()                         { return getSharedStore().getSaver().save(); }
    void markDirty() override           { getSharedStore().getSaver().markDirty(); }
    bool isDirty()                      { return getSharedStore().getSaver().isDirty(); }

private:
    // ChatTurnController::View: forwarded to every attached view.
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
    bool saveNow() override             { return save(); }
    juce::String currentConversationId() const override { return currentId; }

    template <typename Fn>
    void forEachView (Fn&& fn);

    TonehavenAudioProcessor& processor;
    std::shared_ptr<SharedConversationStore> shared;
    std::unique_ptr<ChatTurnController> turns;
    std::unique_ptr<SessionAttachments> attachments;
    std::vector<View*> views;
    juce::String currentId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatSession)
};
