#pragma once

#include "ui/editor/ChatHistoryPager.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/PluginEditor.h"

#include <functional>

class ConversationSaver;
class ConversationSidebar;
class TrendingPicks;

/** What the chat panel shows: which conversation (and how much of its history), or the trending
    picks in its place. It creates, switches, clears and deletes conversations, keeps the sidebar's
    rows and selection in step with the store, and drops a new chat nobody touched once it is left.
    It keeps each conversation's draft and chips in the composer; the running request and the
    window's mode belong to the window (Hooks).

    Threading: message thread only; confirmation dialogs reach back through SafePointers. */
class ConversationNavigator final
{
public:
    using ChatView = OptimizedChatView;

    struct Hooks
    {
        std::function<bool()> isGenerating, isMinimised, isSignedIn;
        /** Stops a running or pending request. */
        std::function<void()> cancel;
        std::function<juce::String()> thinkingConversationId;
        /** The conversation this instance shows (the store is shared by every instance). */
        std::function<juce::String()> currentId;
        std::function<void (const juce::String&)> setCurrentId;
        std::function<float()> scale;
        std::function<EditorLayout::Frame()> frame;
    };

    /** Every reference must outlive the navigator; dialogHost shows the confirmations. */
    ConversationNavigator (ConversationManager& store, ConversationSaver& saver, ConversationSidebar& sidebar,
                           ChatView& chatView, MessageComposer& composer, juce::Component& dialogHost, Hooks hooks);

    /** The trending picks, once they exist (null before). */
    void setTrending (TrendingPicks* panel) noexcept { trending = panel; }

    bool isChatPanelActive() const noexcept { return chatPanelActive; }
    juce::String currentConversationId() const;

    void loadConversations();
    void refreshSidebar();
    void selectRow (ChatItemComponent& row);
    void switchTo (const juce::String& id);
    void createConversation();
    /** A new conversation of this window's, shown at once. */
    juce::String createOwnConversation();
    /** The "+ New chat" pill: asks first while an answer is being generated. */
    void newChatRequested();
    void clearActiveSelection();
    bool isConversationEmpty (const juce::String& id);
    /** The conversation new chips belong to: the current one brought back, or a new one. */
    juce::String conversationForNewChips();
    void confirmClearAll();
    /** Deletes at once and saves; a failed save is repeated by the throttled saves. */
    void deleteFromSidebar (const juce::String& id);

    void selectTrending();
    bool isTrendingShowing() const;
    bool isTrendingDismissed() const;
    int getTrendingVersion() const noexcept;
    bool mayBringUpNewTrendingPicks() const;
    /** The feed brought new picks: shown when nothing the user chose is in the way. */
    void newTrendingPicks();
    void dismissTrending();
    void restoreTrending();

    juce::Array<ChatDisplayMessage> allMessages (const juce::String& id) const;
    void loadIntoChat (const juce::String& id);
    void applyHistoryWindow (bool scrollToBottom);
    void showMoreHistory();

    // The store's changes.
    void conversationCreated (const juce::String& id);
    void conversationDeleted (const juce::String& id);
    void messageAdded (const juce::String& id, const ConversationManager::Message& message);
    void conversationsCleared();
    void conversationTitleChanged (const juce::String& id, const juce::String& newTitle);

private:
    void confirm (const juce::String& title, const juce::String& text, const juce::String& button, std::function<void()> action);

    ConversationManager& store;
    ConversationSaver& saver;
    ConversationSidebar& sidebar;
    ChatView& chatView;
    MessageComposer& composer;
    InputBarController& drafts;
    juce::Component& dialogHost;
    Hooks hooks;
    TrendingPicks* trending = nullptr;

    bool chatPanelActive = true;
    /** True while this window creates a conversation: only its own new ones are switched to. */
    bool creatingConversation = false;
    ChatHistoryPager history;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConversationNavigator)
};
