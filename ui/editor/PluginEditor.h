#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/chat/ChatHistoryWindow.h"
#include "plugin/chat/PendingChatRequest.h"
#include "store/ConversationManager.h"
#include "ui/editor/ChatItemComponent.h"
#include "ui/editor/ConversationSidebar.h"
#include "ui/editor/EditorHeader.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/MessageComposer.h"
#include "ui/editor/ProfilePanel.h"
#include "ui/editor/TrendingPicks.h"
#include "ui/look/Fade.h"
#include "ui/look/IconCache.h"
#include "ui/markdown/TextToken.h"
#include "ui/attach/AttachmentArea.h"
#include "ui/attach/UploadItemComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

class ActivationOverlay;
class AttachmentArea;
class ConversationNavigator;
class ConversationSaver;
class DropOverlay;
class EditorBackground;
class ImagePreviewOverlay;
class ListenButton;
class ListenController;
class ChatInputEditor;
class ChatPipelineView;
class ChatSession;
class ChatTurnController;
class CursorReassertListener;
class CustomTooltipWindow;
class DecoupledScrollSystem;
class IconButton;
class InputBarController;
class MarkdownParserService;
class NewChatButtonWithBackground;
class OptimizedChatView;
class OptimizedPaintManager;
class PerformanceMonitor;
class RenderScheduler;
class SendButtonComponent;
class TrendingManager;
class TrendingView;
class UpdateRequiredOverlay;

/** The chat window of one plug-in instance: sidebar of conversations on the left, the chat panel
    (or the trending picks) on the right, the message input bar below. It owns the conversation
    store and every window component, keeps the window's size, theme and minimised state, and
    shows the signed-in user. The conversations and the running turn belong to the instance's
    ChatSession, which the window attaches to while it is open. The regions are helpers it owns: EditorHeader, ConversationSidebar,
    ProfilePanel, MessageComposer, TrendingPicks and EditorBackground.

    Threading: everything runs on the message thread, except the profile picture's download (see
    ProfilePanel). The editor never outlives its processor; closing it leaves a running answer to
    the session, and saves the conversations unconditionally. */
class TonehavenAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                            public ConversationManager::Listener,
                                            public juce::FileDragAndDropTarget,
                                            private juce::FocusChangeListener,
                                            private juce::KeyListener,
                                            private juce::Timer
{
public:
    class VuveraLookAndFeel;
    using OptimizedChatView = ::OptimizedChatView;
    using ChatPipelineView = ::ChatPipelineView;

    /** A message as the chat view shows it. */
    using ChatMessage = ChatDisplayMessage;
    /** The record of one request, kept for retries and continuations. */
    using PendingChatRequest = ::PendingChatRequest;

    static constexpr const char* trendingRowId = "__trending__";
    static constexpr int timerIntervalMs = 100;

    explicit TonehavenAudioProcessorEditor (TonehavenAudioProcessor& processor);
    ~TonehavenAudioProcessorEditor() override;

    //==============================================================================
    // Icon and font caches shared by every window component.
    juce::Image getCachedImage (const juce::String& name, juce::Colour tint) { return iconCache.getCachedImage (name, tint); }
    const juce::Drawable* getCachedDrawable (const juce::String& name, juce::Colour tint) { return iconCache.getCachedDrawable (name, tint); }
    juce::Font getCachedFont (float size, int styleFlags) { return iconCache.getCachedFont (size, styleFlags); }
    IconCache& getIconCache() noexcept { return iconCache; }

    /** Parses a whole message on the markdown worker; callback gets the tokens on the message
        thread, and not at all once the editor is gone. */
    void requestMarkdownTokensAsync (const juce::String& text, bool isUserMessage,
                                     std::function<void (std::vector<TextToken>)> callback);

    //==============================================================================
    // Conversations and the sidebar.
    void refreshSidebarConversations();
    ChatItemComponent::Actions sidebarRowActions();
    void selectChatItem (ChatItemComponent& row);
    void switchToConversation (const juce::String& id);
    void createNewConversation();
    void selectTrendingPanel();
    void dismissTrendingForCurrentVersion();
    void restoreTrending();
    void loadConversationIntoChat (const juce::String& id);
    /** Saves the store now; false (and still dirty) when a file could not be written. */
    bool saveConversations();
    void saveConversationsIfDirty();
    /** A new conversation nobody touched: no messages, no draft, no attachment, no request. */
    bool isConversationEmpty (const juce::String& id);
    void clearAllChats();
    /** The sidebar row's Delete, once confirmed: deletes and saves at once. */
    void deleteConversationFromSidebar (const juce::String& id);
    void clearActiveConversationSelection();
    void toggleMinimizeState();
    void toggleTheme();
    void updateUserProfileUI();

    ConversationManager& getConversationManager();
    /** The instance's chat, which this window shows while it is open. */
    ChatSession& getChatSession() noexcept { return session; }
    TonehavenAudioProcessor& getProcessor() noexcept { return audioProcessor; }

    //==============================================================================
    // Input drafts and attachment chips, per conversation.
    void saveCurrentInputDraft();
    void restoreInputDraftForConversation (const juce::String& id);
    void applyInputDraftText (const juce::String& text);
    // The message input's look and its text-change report (see InputBarController).
    void updateInputLineMode();
    void updateOptimizedInputLineMode();
    void repositionInputForLineMode();
    void onOptimizedTextChange (bool isEmpty, bool hasFocus);
    juce::OwnedArray<UploadItemComponent>& getUploadsForConversation (const juce::String& id);
    void showUploadsForConversation (const juce::String& id);
    void layoutUploadChips();
    void removeUploadChip (UploadItemComponent& chip);
    bool anyAudioChipPendingAnalysis();
    bool anyChipPendingUpload();
    /** Enabled while a request runs (it stops it); otherwise when there is text or a chip and
        nothing is still analysing or uploading. */
    void updateSendButtonEnabledState();
    void showImagePreview (const juce::Image& image);
    void hideImagePreview();
    void showDragOverlay();
    void hideDragOverlay();
    /** The chooser of the attach button (the desktop's dialog when there is one). */
    void openFileChooser();
    bool hasAudioConsent() const;
    void grantAudioConsent();

    //==============================================================================
    // Sending and streaming; the turn controller decides, the editor shows.
    void sendMessage();
    void cancelAIResponse();
    void retryLastChatRequest();
    void populateInputBarForEdit (const juce::String& text, int conversationIndex);
    void showMoreHistory();
    /** Every message of the conversation the chat view can show, oldest first. */
    juce::Array<ChatMessage> rebuildHistoryWindowAllMessages (const juce::String& id);
    /** Shows the messages after the hidden ones; only what differs is reloaded. */
    void applyHistoryWindow (bool scrollToBottom);
    ChatTurnController& getChatTurns();

    /** The window's frame and paint machinery: components batch work into frames, mark dirty
        areas and hold repaints back while the wheel turns through these. */
    RenderScheduler& getRenderScheduler() noexcept         { return *renderScheduler; }
    OptimizedPaintManager& getPaintManager() noexcept      { return *paintManager; }
    DecoupledScrollSystem& getScrollSystem() noexcept      { return *scrollSystem; }
    PerformanceMonitor& getPerformanceMonitor() noexcept   { return *performanceMonitor; }

    //==============================================================================
    bool isShrunkSize() const noexcept           { return isShrunk; }
    bool isMinimisedState() const noexcept       { return isMinimised; }
    bool isChatPanelActive() const noexcept;
    bool isGeneratingResponse() const noexcept;
    float getUIScale() const noexcept            { return isShrunk ? EditorLayout::shrunkScale : EditorLayout::normalScale; }
    bool isTrendingDismissed() const;
    /** New picks are brought up only for a signed-in user (whom the window opens on them) and
        never in place of the chat panel: a chat the user chose, or an answer running, stays. */
    bool mayBringUpNewTrendingPicks() const;
    int getCurrentTrendingVersion() const noexcept;

    /** Children by role, for tests and the snapshot tool. */
    juce::Viewport& getSidebarViewport() noexcept        { return sidebar->getViewport(); }
    juce::Array<ChatItemComponent*> getSidebarRows() const { return sidebar->getRows(); }
    ChatInputEditor& getMessageInput() noexcept          { return composer->getMessageInput(); }
    InputBarController& getInputBarController() noexcept { return composer->getInputBarController(); }
    juce::Label& getPlaceholderLabel() noexcept          { return composer->getPlaceholderLabel(); }
    OptimizedChatView& getChatView() noexcept            { return *chatView; }
    TrendingView& getTrendingView() noexcept             { return trending->getView(); }
    TrendingManager& getTrendingManager() noexcept       { return trending->getManager(); }
    juce::Label& getNameLabel() noexcept                 { return profile->getNameLabel(); }
    IconButton& getThemeToggle() noexcept                { return header->getThemeToggle(); }
    IconButton& getSizeToggle() noexcept                 { return header->getSizeToggle(); }
    IconButton& getMinimiseButton() noexcept             { return header->getMinimiseButton(); }
    NewChatButtonWithBackground& getNewChatButton() noexcept { return sidebar->getNewChatButton(); }
    IconButton& getAttachButton() noexcept               { return composer->getAttachButton(); }
    SendButtonComponent& getSendButton() noexcept        { return composer->getSendButton(); }
    AttachmentArea& getAttachments() noexcept            { return composer->getAttachments(); }
    DropOverlay& getDropOverlay() noexcept               { return composer->getDropOverlay(); }
    /** The sign-in overlay, or nullptr without a session. */
    ActivationOverlay* getActivationOverlay() noexcept   { return activationOverlay.get(); }
    /** The preview overlay, or nullptr before the first preview. */
    ImagePreviewOverlay* getImagePreview() noexcept      { return composer->getImagePreview(); }
    juce::FileChooser* getActiveFileChooser() noexcept   { return composer->getActiveFileChooser(); }
    ListenButton& getListenButton() noexcept             { return composer->getListenButton(); }
    ListenController& getListen() noexcept               { return composer->getListen(); }
    bool isConversationsDirty() const;

    /** Runs one tick of the editor timer (line mode, throttled save). */
    void runTimerTick() { timerCallback(); }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    /** Each time the window is placed in a window, cursor synchronisation is installed for it. */
    void parentHierarchyChanged() override;

    // ConversationManager::Listener
    void conversationCreated (const juce::String& id) override;
    void conversationDeleted (const juce::String& id) override;
    void messageAdded (const juce::String& id, const ConversationManager::Message& message) override;
    void conversationsCleared() override;
    void conversationTitleChanged (const juce::String& id, const juce::String& newTitle) override;

    // FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void wireActivationOverlay();
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void timerCallback() override;

    void setupUI();
    void makePipelineView();
    void toggleShrunk();
    void layoutChildren();
    void layoutOverlays();
    void applyThemeToChildren();
    void setMinimisedVisibility();
    void showPlaceholderIfIdle();
    /** Conversations changed: the shared store saves them (at most every few seconds). */
    void markDirty();
    void openWebsite();
    juce::String currentConversationId() const;

    TonehavenAudioProcessor& audioProcessor;

    ChatSession& session;

    IconCache iconCache;
    std::unique_ptr<VuveraLookAndFeel> lookAndFeel;
    std::unique_ptr<OptimizedPaintManager> paintManager;
    std::unique_ptr<DecoupledScrollSystem> scrollSystem;
    std::unique_ptr<RenderScheduler> renderScheduler;
    std::unique_ptr<PerformanceMonitor> performanceMonitor;
    std::unique_ptr<MarkdownParserService> markdownParser;
    std::unique_ptr<OptimizedChatView> chatView;
    std::unique_ptr<ChatPipelineView> pipelineView;
    std::unique_ptr<EditorBackground> background;

    std::unique_ptr<EditorHeader> header;
    std::unique_ptr<ConversationSidebar> sidebar;
    std::unique_ptr<ConversationNavigator> navigator;
    std::unique_ptr<ProfilePanel> profile;
    std::unique_ptr<MessageComposer> composer;

    std::unique_ptr<CustomTooltipWindow> tooltipWindow;
    std::unique_ptr<CursorReassertListener> cursorListener;
    std::unique_ptr<TrendingPicks> trending;
    std::unique_ptr<ActivationOverlay> activationOverlay;
    std::unique_ptr<UpdateRequiredOverlay> updateOverlay;

    // State that outlives single actions.
    bool isShrunk = false;
    bool isMinimised = false, shrunkBeforeMinimise = false, trendingVisibleBeforeMinimise = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonehavenAudioProcessorEditor)
};
