/*
 * The sidebar part of the editor. It builds one row per conversation, below an optional pinned
 * "Top Trending" row. Clicks on a row either switch the conversation or open the trending panel.
 * It keeps chatPanelActive, the trending view's visibility and each row's selected flag in step.
 * Switching saves the draft of the chat being left, cancels any running response, loads a paged
 * window of history into chatView, and deletes the chat left behind if it was untouched.
 * Dismissing the trending picks stores a feed version in the trending preferences file.
 * Conversation saving and thin forwards to inputController are here too.
 */
#include "ui/editor/PluginEditor.h"

#include "account/LicenseManager.h"
#include "base/JsonFiles.h"
#include "base/JsonText.h"
#include "plugin/chat/ChatTurnController.h"
#include "store/PlatformPaths.h"
#include "trending/TrendingView.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/editor/ChatItemComponent.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/input/InputBarController.h"
#include "ui/look/GlassyDialogComponent.h"

// Each row gets its own copy of these callbacks, which all capture this editor. So selecting,
// deleting or renaming a row calls straight back into the editor and conversationManager.
ChatItemComponent::Actions TonehavenAudioProcessorEditor::sidebarRowActions()
{
    ChatItemComponent::Actions a;
    a.select = [this] (ChatItemComponent& row) { selectChatItem (row); };
    a.remove = [this] (const juce::String& id) { deleteConversationFromSidebar (id); };
    a.rename = [this] (const juce::String& id, const juce::String& title)
    {
        conversationManager->updateConversationTitle (id, title, false);
    };
    return a;
}

void TonehavenAudioProcessorEditor::refreshSidebarConversations()
{
    // Rows are rebuilt from scratch on every call, so each row's selected state is recomputed
    // below rather than carried over.
    sidebarRows.clear();

    const float s = getUIScale();
    const auto f = EditorLayout::compute (s, getWidth(), getHeight(), isMinimised);
    // The trending row counts as selected only while its view is up and no chat is active.
    // selectChatItem and restoreTrending use the same test.
    const bool trendingShowing = trendingView != nullptr && trendingView->isVisible() && ! chatPanelActive;
    const auto current = currentConversationId();
    int y = 0;

    // Rows stack down by f.rowStep. With a rowStep of 40, the trending row sits at y 0, the first
    // conversation at 40 and the next at 80.
    auto addRow = [&] (const juce::String& id, const juce::String& title) -> ChatItemComponent&
    {
        auto* row = sidebarRows.add (new ChatItemComponent (iconCache, *this, sidebarRowActions(), id, title));
        row->setScale (s);
        row->setBounds (0, y, f.rowWidth, f.rowHeight);
        sidebarRowsContainer.addAndMakeVisible (row);
        y += f.rowStep;
        return *row;
    };

    if (! isTrendingDismissed())
    {
        auto& row = addRow (trendingRowId, "Top Trending");
        row.setPinned (true);
        // Picks can only be dismissed once the feed has given them a version.
        if (currentTrendingVersion > 0)
        {
            juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
            // The SafePointer turns the close callback into a no-op if the editor is gone by the
            // time the row's close control fires.
            row.setCloseCallback ([self] { if (self != nullptr) self->dismissTrendingForCurrentVersion(); });
        }
        row.setSelected (trendingShowing);
    }

    for (auto* conversation : conversationManager->getAllConversations())
        addRow (conversation->id, conversation->title).setSelected (chatPanelActive && conversation->id == current);

    // The container is exactly as tall as the rows, so the viewport scrolls over them and no
    // further. With no rows its height is 0.
    const int bottom = sidebarRows.isEmpty() ? 0 : sidebarRows.getLast()->getBottom();
    sidebarRowsContainer.setSize (f.rowWidth, bottom);
    // Reapplies the current scroll offset after the container has been resized.
    sidebarViewport.setViewPosition (sidebarViewport.getViewPosition());
}

// The pointers stay valid only until the next refreshSidebarConversations, which clears and
// recreates every row.
juce::Array<ChatItemComponent*> TonehavenAudioProcessorEditor::getSidebarRows() const
{
    juce::Array<ChatItemComponent*> rows;
    for (auto* row : sidebarRows)
        rows.add (row);
    return rows;
}

// A linear search by id; it returns nullptr when no row matches. The trending row is found by
// trendingRowId.
ChatItemComponent* TonehavenAudioProcessorEditor::findRow (const juce::String& id) const
{
    for (auto* row : sidebarRows)
        if (row->getConversationId() == id)
            return row;
    return nullptr;
}

void TonehavenAudioProcessorEditor::selectChatItem (ChatItemComponent& row)
{
    // Clicking the trending row never switches conversation. It only opens the panel when the
    // panel is not already showing and the picks are not dismissed.
    if (row.getConversationId() == trendingRowId)
    {
        const bool showing = trendingView != nullptr && trendingView->isVisible() && ! chatPanelActive;
        if (! showing && ! isTrendingDismissed())
            selectTrendingPanel();
        return;
    }

    const auto id = row.getConversationId();
    // Leaving another chat while a response is being generated asks first. Clicking the current
    // chat skips the dialog and reloads it.
    if (isGeneratingResponse() && id != currentConversationId())
    {
        juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
        // The answer arrives later, so the callback holds the id by value and the editor through a
        // SafePointer.
        GlassyDialogComponent::showDialog (*this, "Switch Conversation",
                                           "An AI response is currently being generated.\nSwitching chats will terminate this process. Are you sure?",
                                           "Switch", "Cancel", [self, id] (bool confirmed)
        {
            if (confirmed && self != nullptr)
                self->switchToConversation (id);
        });
        return;
    }
    switchToConversation (id);
}

void TonehavenAudioProcessorEditor::switchToConversation (const juce::String& id)
{
    // previous is read before setCurrentConversation changes it. It decides both the draft save
    // and the empty-chat cleanup at the end.
    const auto previous = currentConversationId();
    if (id != previous)
        saveCurrentInputDraft();

    // The running response is stopped before the chat view is reloaded with another conversation.
    cancelAIResponse();

    conversationManager->setCurrentConversation (id);
    chatPanelActive = true;
    trendingFade.reset();
    if (trendingView != nullptr)
        trendingView->setVisible (false);
    // While minimised, the chat stays the active panel but its view remains hidden.
    chatView->setVisible (! isMinimised);
    chatView->toFront (false);

    // Selection is updated on the existing rows rather than rebuilding them.
    for (auto* row : sidebarRows)
        row->setSelected (row->getConversationId() == id);

    // The history is loaded before the draft and uploads are restored, so the input and chips
    // match the conversation now shown.
    loadConversationIntoChat (id);
    restoreInputDraftForConversation (id);
    showUploadsForConversation (id);

    // An untouched new chat does not survive being left.
    if (previous.isNotEmpty() && previous != id && isConversationEmpty (previous))
        conversationManager->deleteConversation (previous);
}

// An empty id or an unknown conversation counts as not empty, so nothing gets deleted for it. A
// chat is empty only with no messages, no draft, no pending response and no live attachment chips.
bool TonehavenAudioProcessorEditor::isConversationEmpty (const juce::String& id)
{
    if (id.isEmpty())
        return false;
    auto* conversation = conversationManager->getConversation (id);
    if (conversation == nullptr || ! conversation->messages.isEmpty())
        return false;
    if (inputController->hasDraft (id))
        return false;
    if (isGeneratingResponse() && getChatTurns().getThinkingConversationId() == id)
        return false;
    return attachments->liveChipCount (id) == 0;
}

void TonehavenAudioProcessorEditor::createNewConversation()
{
    // The draft is saved first, so text the user typed makes hasDraft true. The current chat then
    // is not reused and a new one is created.
    saveCurrentInputDraft();
    const auto current = currentConversationId();
    // An untouched current chat is reused instead of creating another. Its input is cleared and
    // its draft forgotten.
    if (chatPanelActive && isConversationEmpty (current))
    {
        applyInputDraftText ({});
        inputController->forgetDraft (current);
        return;
    }

    // The input is cleared and any stored draft for the new id is dropped.
    const auto id = conversationManager->createConversation ("New Conversation");
    applyInputDraftText ({});
    inputController->forgetDraft (id);
}

// Leaves no chat shown: the response is cancelled, the chat view emptied and hidden, and the input
// and uploads cleared. The rows are then rebuilt, and with chatPanelActive false none of them is
// selected.
void TonehavenAudioProcessorEditor::clearActiveConversationSelection()
{
    cancelAIResponse();
    chatPanelActive = false;
    chatView->clearMessages();
    chatView->setShowMoreVisible (false);
    chatView->setVisible (false);
    applyInputDraftText ({});
    showUploadsForConversation ({});
    refreshSidebarConversations();
}

void TonehavenAudioProcessorEditor::selectTrendingPanel()
{
    cancelAIResponse();
    // The draft must be saved before the input is cleared, otherwise the text typed in the chat
    // being left would be lost.
    saveCurrentInputDraft();
    applyInputDraftText ({});
    chatPanelActive = false;
    chatView->setVisible (false);

    // When minimised, the state still switches to trending but the view stays hidden.
    if (trendingView != nullptr && ! isMinimised)
    {
        trendingView->setAlpha (0.0f);
        trendingView->setVisible (true);
        trendingView->toFront (false);
        // The view starts at alpha 0 and fades to 1 over the 900 passed to fade::start, while its
        // own entry animation plays.
        fade::start (*trendingView, trendingFade, 1.0f, 900);
        trendingView->animateEntry();
    }

    for (auto* row : sidebarRows)
        row->setSelected (row->getConversationId() == trendingRowId);
}

// A missing file or a value that is not an object reads as 0, which means nothing is dismissed.
int TonehavenAudioProcessorEditor::readDismissedTrendingVersion() const
{
    auto value = JsonFiles::readObject (PlatformPaths::trendingPrefsFile());
    return value.isObject() ? (int) value.getProperty ("version", 0) : 0;
}

// Writes an object holding only "version". Writing 0 clears the dismissal, because 0 never counts
// as dismissed.
void TonehavenAudioProcessorEditor::writeDismissedTrendingVersion (int version) const
{
    auto file = PlatformPaths::trendingPrefsFile();
    PlatformPaths::ensureDirectory (file.getParentDirectory());
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", version);
    JsonFiles::writeJson (file, juce::var (object));
}

// With a stored 7 and a current 7 the picks are dismissed. Once the feed brings 8 they return. A
// stored 0 never matches.
bool TonehavenAudioProcessorEditor::isTrendingDismissed() const
{
    const int stored = readDismissedTrendingVersion();
    return stored > 0 && stored == currentTrendingVersion;
}

// New picks may come up only when the user is signed in, no response is being generated and no
// chat is open.
bool TonehavenAudioProcessorEditor::mayBringUpNewTrendingPicks() const
{
    auto* session = audioProcessor.getLicenseManager();
    if (session == nullptr || session->getState() != LicenseManager::AuthState::SignedIn || isGeneratingResponse())
        return false;
    return ! chatPanelActive;
}

// Without a feed version a dismissal could not be recognised later, so nothing happens.
void TonehavenAudioProcessorEditor::dismissTrendingForCurrentVersion()
{
    if (currentTrendingVersion <= 0)
        return;

    writeDismissedTrendingVersion (currentTrendingVersion);
    trendingFade.reset();
    if (trendingView != nullptr)
        trendingView->setVisible (false);
    // The rows are rebuilt without the trending row. Then the first conversation is opened, or a
    // new one created, so some chat is always selected afterwards.
    refreshSidebarConversations();

    auto all = conversationManager->getAllConversations();
    if (all.empty())
        createNewConversation();
    else
        switchToConversation (all.front()->id);
}

// Clears the stored version so the trending row returns, then opens the panel unless it is already
// showing.
void TonehavenAudioProcessorEditor::restoreTrending()
{
    writeDismissedTrendingVersion (0);
    refreshSidebarConversations();
    const bool showing = trendingView != nullptr && trendingView->isVisible() && ! chatPanelActive;
    if (! showing)
        selectTrendingPanel();
}

// Returns the whole display list; applyHistoryWindow decides how much of it is shown.
juce::Array<TonehavenAudioProcessorEditor::ChatMessage> TonehavenAudioProcessorEditor::rebuildHistoryWindowAllMessages (const juce::String& id)
{
    return ChatHistoryWindow::displayMessages (conversationManager->getMessageHistory (id));
}

void TonehavenAudioProcessorEditor::loadConversationIntoChat (const juce::String& id)
{
    // hiddenMessageCount is reset only when a different conversation is loaded.
    allDisplayMessages = rebuildHistoryWindowAllMessages (id);
    // Reloading the same conversation keeps the older messages the user paged in.
    if (id != shownConversationId)
        hiddenMessageCount = ChatHistoryWindow::initialHiddenCount (allDisplayMessages);
    shownConversationId = id;
    applyHistoryWindow (true);
}

// Shows the messages from index hiddenMessageCount to the end. With 50 messages and 30 hidden, the
// last 20 are shown along with "show more". The clamp keeps the count valid when the list has
// shrunk.
void TonehavenAudioProcessorEditor::applyHistoryWindow (bool scrollToBottom)
{
    hiddenMessageCount = juce::jlimit (0, allDisplayMessages.size(), hiddenMessageCount);
    juce::Array<ChatMessage> shown;
    shown.addArray (allDisplayMessages, hiddenMessageCount, allDisplayMessages.size() - hiddenMessageCount);
    chatView->loadConversation (shown);
    chatView->setShowMoreVisible (hiddenMessageCount > 0);
    if (scrollToBottom)
        chatView->scrollToBottom();
}

void TonehavenAudioProcessorEditor::showMoreHistory()
{
    allDisplayMessages = rebuildHistoryWindowAllMessages (currentConversationId());
    // The list is rebuilt before the new hidden count is worked out, so messages added meanwhile
    // are included.
    hiddenMessageCount = ChatHistoryWindow::hiddenCountAfterShowingMore (allDisplayMessages, hiddenMessageCount);

    // The messages the user was reading stay where they were.
    auto& viewport = chatView->getViewport();
    // fromBottom is the distance from the view's top to the content's bottom. With a height of
    // 2000 at position 1500 it is 500. After growing to 2600, the view moves to 2100 and the same
    // messages stay in place.
    const int fromBottom = viewport.getViewedComponent()->getHeight() - viewport.getViewPositionY();
    applyHistoryWindow (false);
    viewport.setViewPosition (0, juce::jmax (0, viewport.getViewedComponent()->getHeight() - fromBottom));
}

bool TonehavenAudioProcessorEditor::saveConversations()
{
    // lastSaveMs is updated even when saving fails. The dirty flag is cleared only on success.
    const bool ok = conversationManager->saveToStore (PlatformPaths::conversationStoreDir());
    lastSaveMs = juce::Time::getMillisecondCounter();
    if (ok)
        conversationsDirty = false;
    return ok;
}

void TonehavenAudioProcessorEditor::saveConversationsIfDirty()
{
    // Does nothing while nothing has changed since the last successful save.
    if (conversationsDirty)
        saveConversations();
}

// Conversations are cleared only after the user confirms, and only if the editor still exists.
void TonehavenAudioProcessorEditor::clearAllChats()
{
    juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
    GlassyDialogComponent::showDialog (*this, "Clear All Conversations",
                                       "Are you sure you want to clear all the chat history?\nThis action cannot be undone.",
                                       "Clear All", "Cancel", [self] (bool confirmed)
    {
        if (confirmed && self != nullptr)
            self->conversationManager->clearAllConversations();
    });
}

void TonehavenAudioProcessorEditor::deleteConversationFromSidebar (const juce::String& id)
{
    // Saving is attempted only when the manager actually deleted something.
    if (! conversationManager->deleteConversation (id))
        return;
    if (saveConversations())
    {
        lastSaveFailed = false;
    }
    else
    {
        // A failed save records when it failed and calls markDirty.
        lastSaveFailed = true;
        lastSaveFailureMs = juce::Time::getMillisecondCounter();
        markDirty();
    }
}

//==============================================================================
void TonehavenAudioProcessorEditor::saveCurrentInputDraft()                                { if (inputController != nullptr) inputController->saveCurrentInputDraft(); }
// Unlike saveCurrentInputDraft, these forwards do not check for null, so inputController must
// exist when they are called.
void TonehavenAudioProcessorEditor::restoreInputDraftForConversation (const juce::String& id) { inputController->restoreInputDraftForConversation (id); }
void TonehavenAudioProcessorEditor::applyInputDraftText (const juce::String& text)           { inputController->applyInputDraftText (text); }
void TonehavenAudioProcessorEditor::updateInputLineMode()                                  { inputController->updateInputLineMode(); }
void TonehavenAudioProcessorEditor::updateOptimizedInputLineMode()                         { inputController->updateOptimizedInputLineMode(); }
void TonehavenAudioProcessorEditor::repositionInputForLineMode()                           { inputController->repositionInputForLineMode(); }
void TonehavenAudioProcessorEditor::onOptimizedTextChange (bool isEmpty, bool hasFocus)    { inputController->onOptimizedTextChange (isEmpty, hasFocus); }
