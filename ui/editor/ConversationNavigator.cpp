/*
 * Decides what the chat panel of this editor window shows, and keeps the sidebar, chat view,
 * drafts and uploads in step with the conversation store that every instance shares. User actions
 * come in through selectRow, newChatRequested, conversationForNewChips and the trending methods,
 * and the store's changes come in through conversationCreated, conversationDeleted, messageAdded,
 * conversationsCleared and conversationTitleChanged. The chatPanelActive flag and the current id
 * from the hooks together decide whether a conversation or the trending picks is in front. Every
 * change of conversation goes through switchTo. It saves the outgoing draft, cancels any request,
 * then loads the history, draft and uploads for the new id. History reaches the chat view through
 * the ChatHistoryPager window.
 */
#include "ui/editor/ConversationNavigator.h"

#include "store/PlatformPaths.h"
#include "trending/TrendingView.h"
#include "ui/chat/OptimizedChatView.h"
#include "store/ConversationSaver.h"
#include "ui/editor/ConversationSidebar.h"
#include "ui/editor/TrendingPicks.h"
#include "ui/input/InputBarController.h"
#include "ui/look/GlassyDialogComponent.h"

ConversationNavigator::ConversationNavigator (ConversationManager& s, ConversationSaver& sv, ConversationSidebar& sb,
                                              ChatView& view, MessageComposer& c, juce::Component& host, Hooks h)
    : store (s), saver (sv), sidebar (sb), chatView (view), composer (c), drafts (c.getInputBarController()),
      dialogHost (host), hooks (std::move (h))
{
}

juce::String ConversationNavigator::currentConversationId() const
{
    return hooks.currentId();
}

void ConversationNavigator::confirm (const juce::String& title, const juce::String& text, const juce::String& button,
                                     std::function<void()> action)
{
    // The SafePointer lets the callback tell whether the host was deleted while the dialog was
    // open. The action runs only when the person confirmed and the host is still alive.
    juce::Component::SafePointer<juce::Component> host (&dialogHost);
    GlassyDialogComponent::showDialog (dialogHost, title, text, button, "Cancel", [host, action] (bool confirmed)
    {
        // The host owns the navigator: while it exists, so does the action's target.
        if (confirmed && host != nullptr)
            action();
    });
}

void ConversationNavigator::loadConversations()
{
    // The shared store was loaded when the instance first used it.
    refreshSidebar();
    // The sidebar is built before the current conversation is loaded. An empty id leaves the chat
    // view untouched.
    const auto current = currentConversationId();
    if (current.isNotEmpty())
    {
        loadIntoChat (current);
        composer.showUploadsForConversation (current);
    }
}

void ConversationNavigator::refreshSidebar()
{
    const auto current = currentConversationId();
    std::vector<ConversationSidebar::Row> rows;

    if (! isTrendingDismissed())
    {
        // The trending row comes first and is pinned. It counts as selected only while the picks
        // are on screen in place of a chat.
        ConversationSidebar::Row row { TonehavenAudioProcessorEditor::trendingRowId, "Top Trending", isTrendingShowing(), true, {} };
        // Picks can only be dismissed once the feed has given them a version.
        if (getTrendingVersion() > 0)
        {
            juce::Component::SafePointer<juce::Component> host (&dialogHost);
            // The close callback captures this beside the host SafePointer. The null check on host
            // stands in for the navigator's lifetime, because the host owns the navigator.
            row.onClose = [host, this] { if (host != nullptr) dismissTrending(); };
        }
        rows.push_back (std::move (row));
    }

    // Conversation rows follow in store order. A row is selected only when it is the current id
    // and the chat panel is in front, so no conversation is highlighted while trending shows.
    for (auto* conversation : store.getAllConversations())
        rows.push_back ({ conversation->id, conversation->title, chatPanelActive && conversation->id == current, false, {} });

    // The sidebar replaces its rows with these and lays them out with the window's current frame
    // and scale.
    sidebar.showRows (rows, hooks.frame(), hooks.scale());
}

void ConversationNavigator::selectRow (ChatItemComponent& row)
{
    // A click on the trending row only brings the picks up when they are neither showing nor
    // dismissed; otherwise it does nothing.
    if (row.getConversationId() == TonehavenAudioProcessorEditor::trendingRowId)
    {
        if (! isTrendingShowing() && ! isTrendingDismissed())
            selectTrending();
        return;
    }

    const auto id = row.getConversationId();
    // Leaving while an answer is generated would cancel it, so the person is asked first. A click
    // on the current conversation during generation goes straight to switchTo.
    if (hooks.isGenerating() && id != currentConversationId())
    {
        confirm ("Switch Conversation",
                 "An AI response is currently being generated.\nSwitching chats will terminate this process. Are you sure?",
                 "Switch", [this, id] { switchTo (id); });
        return;
    }
    switchTo (id);
}

void ConversationNavigator::switchTo (const juce::String& id)
{
    const auto previous = currentConversationId();
    // The draft is saved only when a different conversation is being left, so re-selecting the
    // same one does not overwrite it.
    if (id != previous)
        drafts.saveCurrentInputDraft();

    hooks.cancel();

    // The old id was captured before this line. The empty-chat cleanup at the end deletes it only
    // after the current id has moved on, so that deletion is not treated as losing the shown
    // conversation.
    hooks.setCurrentId (id);
    chatPanelActive = true;
    if (trending != nullptr)
        trending->hide();
    // The chat view stays hidden while the window is minimised, but it is still brought to front
    // and loaded.
    chatView.setVisible (! hooks.isMinimised());
    chatView.toFront (false);
    sidebar.select (id);

    loadIntoChat (id);
    drafts.restoreInputDraftForConversation (id);
    composer.showUploadsForConversation (id);

    // An untouched new chat does not survive being left.
    if (previous.isNotEmpty() && previous != id && isConversationEmpty (previous))
        store.deleteConversation (previous);
}

bool ConversationNavigator::isConversationEmpty (const juce::String& id)
{
    // An empty id never counts as empty, so a missing current conversation is never deleted or
    // reused.
    if (id.isEmpty())
        return false;
    auto* conversation = store.getConversation (id);
    // A conversation counts as empty only when it exists, has no messages and no saved draft, is
    // not receiving an answer, and has no live upload chips.
    if (conversation == nullptr || ! conversation->messages.isEmpty())
        return false;
    if (drafts.hasDraft (id))
        return false;
    if (hooks.isGenerating() && hooks.thinkingConversationId() == id)
        return false;
    return composer.getAttachments().liveChipCount (id) == 0;
}

void ConversationNavigator::createConversation()
{
    // The draft is saved before the check, so text typed into the current chat makes it non-empty
    // and a new conversation gets created instead.
    drafts.saveCurrentInputDraft();
    const auto current = currentConversationId();
    if (chatPanelActive && isConversationEmpty (current))
    {
        // An untouched chat that is already showing is reused: the input is cleared and its draft
        // dropped.
        drafts.applyInputDraftText ({});
        drafts.forgetDraft (current);
        return;
    }

    // createOwnConversation marks the creation as this window's, so conversationCreated switches
    // to it. The new id's draft is dropped so the chat starts blank.
    const auto id = createOwnConversation();
    drafts.applyInputDraftText ({});
    drafts.forgetDraft (id);
}

void ConversationNavigator::newChatRequested()
{
    // A confirmed new chat cancels the running request before the conversation is created or
    // reused.
    auto startOver = [this]
    {
        hooks.cancel();
        createConversation();
    };
    if (! hooks.isGenerating())
        startOver();
    else
        confirm ("New Conversation",
                 "An AI response is currently being generated.\nStarting a new chat will terminate this process. Are you sure?",
                 "New Chat", startOver);
}

void ConversationNavigator::clearActiveSelection()
{
    // Nothing is left shown: the chat is emptied and hidden, and the input and uploads are
    // cleared. The hooks' current id is not changed. With chatPanelActive false, refreshSidebar
    // selects no conversation row.
    hooks.cancel();
    chatPanelActive = false;
    chatView.clearMessages();
    chatView.setShowMoreVisible (false);
    chatView.setVisible (false);
    drafts.applyInputDraftText ({});
    composer.showUploadsForConversation ({});
    refreshSidebar();
}

juce::String ConversationNavigator::conversationForNewChips()
{
    const auto current = currentConversationId();
    // Chips need a conversation. If the current id is empty or gone from the store, a new one is
    // created. If the chat panel is hidden, the current one is brought back. The id is read again
    // afterwards because either path can change it.
    if (current.isEmpty() || store.findConversationById (current) == nullptr)
        createConversation();
    else if (! chatPanelActive)
        switchTo (current);
    return currentConversationId();
}

void ConversationNavigator::confirmClearAll()
{
    // Nothing is cleared until the person confirms; the action only calls the store.
    confirm ("Clear All Conversations",
             "Are you sure you want to clear all the chat history?\nThis action cannot be undone.",
             "Clear All", [this] { store.clearAllConversations(); });
}

void ConversationNavigator::deleteFromSidebar (const juce::String& id)
{
    // A save happens only when the store reports that it deleted the id. An unknown id saves
    // nothing.
    if (store.deleteConversation (id))
        saver.saveOrRetryLater();
}

//==============================================================================
void ConversationNavigator::selectTrending()
{
    // The current id is kept, so the same conversation can be switched back to. The picks fade in
    // only when the window is not minimised.
    hooks.cancel();
    drafts.saveCurrentInputDraft();
    drafts.applyInputDraftText ({});
    chatPanelActive = false;
    chatView.setVisible (false);

    if (trending != nullptr && ! hooks.isMinimised())
        trending->fadeIn();
    sidebar.select (TonehavenAudioProcessorEditor::trendingRowId);
}

bool ConversationNavigator::isTrendingShowing() const
{
    // A visible panel is not enough: the chat panel must also be inactive.
    return trending != nullptr && trending->isVisible() && ! chatPanelActive;
}

bool ConversationNavigator::isTrendingDismissed() const
{
    return trending != nullptr && trending->isDismissed();
}

int ConversationNavigator::getTrendingVersion() const noexcept
{
    // A version of 0, which is also what a missing panel gives, means no picks yet. refreshSidebar
    // offers the close button only above 0.
    return trending != nullptr ? trending->getVersion() : 0;
}

bool ConversationNavigator::mayBringUpNewTrendingPicks() const
{
    // New picks may take the panel only when signed in, with nothing generating and no
    // conversation in front.
    if (! hooks.isSignedIn() || hooks.isGenerating())
        return false;
    return ! chatPanelActive;
}

void ConversationNavigator::newTrendingPicks()
{
    // The sidebar is rebuilt first, so the trending row picks up the new version and its close
    // button.
    refreshSidebar();
    if (! isTrendingShowing() && ! isTrendingDismissed() && mayBringUpNewTrendingPicks())
        selectTrending();
}

void ConversationNavigator::dismissTrending()
{
    // Nothing happens without a panel or when dismissCurrentVersion returns false. Afterwards the
    // view moves to the first conversation in store order, or to a new one when the store is
    // empty.
    if (trending == nullptr || ! trending->dismissCurrentVersion())
        return;
    refreshSidebar();

    auto all = store.getAllConversations();
    if (all.empty())
        createConversation();
    else
        switchTo (all.front()->id);
}

void ConversationNavigator::restoreTrending()
{
    // The panel is restored before the rebuild so the trending row is listed again. It is then
    // selected unless it is already showing.
    if (trending != nullptr)
        trending->restore();
    refreshSidebar();
    if (! isTrendingShowing())
        selectTrending();
}

//==============================================================================
juce::Array<ChatDisplayMessage> ConversationNavigator::allMessages (const juce::String& id) const
{
    // The whole stored history is converted each time. The pager decides how much of it is shown.
    return ChatHistoryWindow::displayMessages (store.getMessageHistory (id));
}

void ConversationNavigator::loadIntoChat (const juce::String& id)
{
    // The pager takes the id and the full list, then the chat view gets its visible window
    // scrolled to the bottom.
    history.load (id, allMessages (id));
    applyHistoryWindow (true);
}

void ConversationNavigator::applyHistoryWindow (bool scrollToBottom)
{
    // The show-more control appears only while the pager hides older messages.
    chatView.loadConversation (history.visibleMessages());
    chatView.setShowMoreVisible (history.hasHiddenMessages());
    if (scrollToBottom)
        chatView.scrollToBottom();
}

void ConversationNavigator::showMoreHistory()
{
    history.showMore (allMessages (currentConversationId()));

    // The messages the user was reading stay where they were.
    auto& viewport = chatView.getViewport();
    // This is the distance from the content's bottom to the view's top. Example: content 2000 high
    // viewed at 1500 gives 500. When older messages grow it to 2600, the view goes to 2100, and
    // jmax keeps the position at or above 0.
    const int fromBottom = viewport.getViewedComponent()->getHeight() - viewport.getViewPositionY();
    applyHistoryWindow (false);
    viewport.setViewPosition (0, juce::jmax (0, viewport.getViewedComponent()->getHeight() - fromBottom));
}

//==============================================================================
juce::String ConversationNavigator::createOwnConversation()
{
    // The flag is true only for the duration of createConversation and is reset afterwards. A
    // conversationCreated reached during that call switches to the new id.
    const juce::ScopedValueSetter<bool> own (creatingConversation, true);
    return store.createConversation ("New Conversation");
}

void ConversationNavigator::conversationCreated (const juce::String& id)
{
    // Another instance's new conversation joins the list without taking this window over.
    if (creatingConversation)
        switchTo (id);
    // Every created conversation gets a row, whether this window created it or another instance
    // did.
    refreshSidebar();
}

void ConversationNavigator::conversationDeleted (const juce::String& id)
{
    // The view keeps the current conversation only when it is a different one that still exists.
    // Otherwise the selection is cleared.
    drafts.forgetDraft (id);
    saver.markDirty();
    const auto current = currentConversationId();
    if (current.isNotEmpty() && current != id && store.findConversationById (current) != nullptr)
        refreshSidebar();
    else
        clearActiveSelection();
}

void ConversationNavigator::messageAdded (const juce::String& id, const ConversationManager::Message& message)
{
    saver.markDirty();
    // Messages for other conversations, or arriving while the chat panel is inactive, only mark
    // the store for saving.
    if (id != currentConversationId() || ! chatPanelActive)
        return;
    if (ChatHistoryWindow::isMemoryRecord (message))
        return;
    // A streaming answer is shown by its bubble; the controller reloads when it must.
    if (message.role == "assistant" && message.hasDisplayContent && message.content != ConversationManager::thinkingPlaceholder)
        return;
    // Everything else reloads the whole window scrolled to the bottom. This includes user
    // messages, the thinking placeholder and assistant messages with nothing to display.
    loadIntoChat (id);
}

void ConversationNavigator::conversationsCleared()
{
    // Drafts of every conversation are forgotten before the view is cleared.
    drafts.forgetAllDrafts();
    saver.markDirty();
    clearActiveSelection();
}

void ConversationNavigator::conversationTitleChanged (const juce::String& id, const juce::String& newTitle)
{
    // The row is updated only when its shown title differs. A conversation without a row is
    // skipped, but the store is still marked for saving.
    if (auto* row = sidebar.findRow (id))
        if (row->getTitle() != newTitle)
            row->updateTitle (newTitle);
    saver.markDirty();
}
