/*
 * Builds and runs the plugin window around the processor's ChatSession. The constructor creates
 * the rendering helpers, then the header, sidebar, profile, composer, chat view,
 * ConversationNavigator and ChatPipelineView. These are wired through hook structs of lambdas that
 * call back into the editor, and many editor methods are one-line forwards to the navigator, the
 * input bar, the attachments or the session's ChatTurnController. Layout flows from
 * EditorLayout::compute, given scale, size and minimised state, into each child. The session is
 * attached to the pipeline view at construction and detached at destruction, while a running
 * answer stays with the session. The editor timer ticks while a turn is busy and stops itself when
 * idle.
 */
#include "ui/editor/PluginEditor.h"

#include "account/ActivationOverlay.h"
#include "base/BrowserOpener.h"
#include "plugin/chat/ChatSession.h"
#include "plugin/chat/ChatTurnController.h"
#include "service/ServiceEndpoints.h"
#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"
#include "trending/TrendingView.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/chat/ChatPipelineView.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/editor/ConversationNavigator.h"
#include "store/ConversationSaver.h"
#include "ui/editor/EditorBackground.h"
#include "ui/editor/VuveraLookAndFeel.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/input/InputBarController.h"
#include "ui/input/SendButtonComponent.h"
#include "ui/look/CustomTooltipWindow.h"
#include "ui/look/GlassyDialogComponent.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/markdown/MarkdownParserService.h"
#include "ui/markdown/SimpleMarkdownParser.h"
#include "ui/render/CursorReassertListener.h"
#include "ui/render/CursorSync.h"
#include "ui/render/DecoupledScrollSystem.h"
#include "ui/render/OptimizedPaintManager.h"
#include "ui/render/PerformanceMonitor.h"
#include "ui/render/RenderScheduler.h"
#include "update/UpdateChecker.h"
#include "update/UpdateRequiredOverlay.h"

TonehavenAudioProcessorEditor::TonehavenAudioProcessorEditor (TonehavenAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p), session (p.getChatSession())
{
    // The paint manager comes first because the scroll system and the performance monitor both
    // receive its raw pointer, and the monitor also receives the render scheduler's.
    paintManager = std::make_unique<OptimizedPaintManager>();
    scrollSystem = std::make_unique<DecoupledScrollSystem> (paintManager.get());
    renderScheduler = std::make_unique<RenderScheduler>();
    renderScheduler->setTargetFPS (120);
    performanceMonitor = std::make_unique<PerformanceMonitor> (paintManager.get(), renderScheduler.get());
    performanceMonitor->startMonitoring();

    initializeTypography();
    // The theme comes from the flag the processor saved, so a reopened window keeps the last
    // choice.
    ZozereDidadi::setTheme (p.getUIThemeIsDark() ? ThemeType::Dark : ThemeType::Light);
    lookAndFeel = std::make_unique<VuveraLookAndFeel>();
    setLookAndFeel (lookAndFeel.get());
    markdownParser = std::make_unique<MarkdownParserService>();
    {
        OptimizedChatView::Hooks h;
        h.scrollSystem = scrollSystem.get();
        // These hooks capture the raw editor pointer; the chat view is owned by this editor, and
        // they call straight into the editor's methods.
        h.editMessage = [this] (const juce::String& text, int index) { populateInputBarForEdit (text, index); };
        h.retry = [this] { retryLastChatRequest(); };
        h.failedAnswerIndex = [this] { return getChatTurns().getRetryChipIndex(); };
        h.failedAnswerError = [this] { return getChatTurns().getRetryErrorText(); };
        chatView = std::make_unique<OptimizedChatView> (iconCache, std::move (h));
        // Show-more goes through a SafePointer, so a call arriving after the editor is deleted
        // does nothing.
        juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
        chatView->setOnShowMore ([self] { if (self != nullptr) self->showMoreHistory(); });
    }

    // A fresh instance picks its size from the display; a restored one keeps the saved size.
    if (p.isFreshInstance())
    {
        // Without a primary display the window starts at full size; either way the choice is
        // stored in the processor for later openings.
        isShrunk = false;
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            isShrunk = EditorLayout::shouldStartShrunk (display->userArea.getWidth(), display->userArea.getHeight(), display->scale);
        p.setUIShrunk (isShrunk);
    }
    else
    {
        isShrunk = p.getUIShrunk();
    }

    // setupUI must run before makePipelineView, because the pipeline's parts are references into
    // the composer and header that setupUI creates.
    background = std::make_unique<EditorBackground> (iconCache);
    setupUI();
    makePipelineView();
    tooltipWindow = std::make_unique<CustomTooltipWindow> (this, 500);
    applyThemeToChildren();
    const auto size = EditorLayout::windowSize (isShrunk, false);
    // setSize triggers resized and so a layout pass, but the trending view does not exist yet at
    // this point.
    setSize (size.x, size.y);

    juce::Desktop::getInstance().addFocusChangeListener (this);
    // Listening with wantsEventsForAllNestedChildComponents set lets mouseDown below see clicks on
    // every child, not only on the editor's own area.
    addMouseListener (this, true);
    cursorListener = std::make_unique<CursorReassertListener>();
    addMouseListener (cursorListener.get(), true);
    getConversationManager().addListener (this);
    // Attaching here shows whatever the session is already streaming into this new window.
    session.attach (*pipelineView);
    navigator->loadConversations();

    TrendingPicks::Hooks trendingHooks;
    trendingHooks.newPicks = [this] { navigator->newTrendingPicks(); };
    trendingHooks.dismiss = [this] { navigator->dismissTrending(); };
    trendingHooks.categoryChanged = [this] (TrendingManager::Category c) { audioProcessor.setTrendingCategory ((int) c); };
    // The processor stores the category as an int: 0 selects Technique and any other value Tool;
    // the hook writes it back as the enum's int value.
    trending = std::make_unique<TrendingPicks> (*this, p.getTrendingCategory() == 0 ? TrendingManager::Category::Technique
                                                                                     : TrendingManager::Category::Tool,
                                                std::move (trendingHooks));
    navigator->setTrending (trending.get());
    // A store with no conversations gets one here, so the first opening has something to show.
    if (getConversationManager().getAllConversations().empty())
        createNewConversation();

    // A second layout pass gives the newly created trending view its chat-panel bounds.
    resized();
    refreshSidebarConversations();
    auto* signIn = p.getLicenseManager();
    // The trending panel is selected at start only for a signed-in user who has not dismissed it;
    // the post-auth callback applies the same rule after signing in.
    if (signIn != nullptr && signIn->getState() == LicenseManager::AuthState::SignedIn && ! isTrendingDismissed())
        selectTrendingPanel();
    updateUserProfileUI();

    if (signIn != nullptr)
    {
        // The activation overlay exists only when there is a license manager; it is added hidden,
        // and updateVisibility decides whether it shows.
        activationOverlay = std::make_unique<ActivationOverlay> (*signIn);
        addChildComponent (*activationOverlay);
        wireActivationOverlay();
    }
    updateOverlay = std::make_unique<UpdateRequiredOverlay>();
    addChildComponent (*updateOverlay);
    // The overlays were created after the last layout pass, so this pass sizes them and brings
    // them to the front.
    layoutChildren();
    // An answer that went on while no window was open shows as running.
    if (getChatTurns().isGenerating())
        pipelineView->generatingChanged (true);
    UpdateChecker::getInstance()->probeAsync();
    if (signIn != nullptr)
        signIn->revalidateSessionAsync();

    // The timer stops itself on its first tick if no turn is busy.
    startTimer (timerIntervalMs);
}

TonehavenAudioProcessorEditor::~TonehavenAudioProcessorEditor()
{
    // The picture's download gives up before anything slower below.
    profile.reset();
    // The composer stops its work before the session is detached from the pipeline view that
    // references the composer's parts.
    composer->stopWork();
    // A running answer carries on in the session, into the store; a window opened later shows it.
    session.detach (*pipelineView);

    stopTimer();
    performanceMonitor->stopMonitoring();
    // Focus is handed away while the input and its listeners still exist.
    composer->getMessageInput().giveAwayKeyboardFocus();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeMouseListener (this);
    removeMouseListener (cursorListener.get());

    // The save runs before the store listener is removed.
    saveConversations();
    getConversationManager().removeListener (this);

    // Dialogs delete themselves after their fade; close any still open with the window.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<GlassyDialogComponent*> (getChildComponent (i)))
            delete dialog;

    iconCache.clearImageCache();
    iconCache.clearFontCache();
    // The look-and-feel is cleared before the lookAndFeel member is destroyed; JUCE expects no
    // component to still use a LookAndFeel when it is deleted.
    setLookAndFeel (nullptr);
}

void TonehavenAudioProcessorEditor::setupUI()
{
    header = std::make_unique<EditorHeader> (*this, iconCache, getCachedImage ("app_logo_final.png", juce::Colours::transparentBlack));
    header->onMinimise = [this] { toggleMinimizeState(); };
    header->onSizeToggle = [this] { toggleShrunk(); };
    header->onThemeToggle = [this] { toggleTheme(); };

    sidebar = std::make_unique<ConversationSidebar> (*this, iconCache, sidebarRowActions());
    sidebar->onNewChat = [this] { navigator->newChatRequested(); };
    // A long press on the sidebar's new-chat control brings the trending picks back, whereas a
    // plain click asks the navigator for a new chat.
    sidebar->onNewChatLongPress = [this] { restoreTrending(); };

    profile = std::make_unique<ProfilePanel> (audioProcessor.getLicenseManager(), iconCache, *this, [this] { repaint(); });
    addAndMakeVisible (*profile);

    MessageComposer::Hooks h;
    h.currentConversationId = [this] { return currentConversationId(); };
    h.conversationForNewChips = [this] { return navigator->conversationForNewChips(); };
    h.isShrunk = [this] { return isShrunk; };
    h.isChatPanelActive = [this] { return isChatPanelActive(); };
    h.isGenerating = [this] { return isGeneratingResponse(); };
    h.isEditingMessage = [this] { return getChatTurns().isEditingMessage(); };
    h.send = [this] { sendMessage(); };
    h.cancel = [this] { cancelAIResponse(); };
    h.leaveEditMode = [this] { getChatTurns().leaveEditMode(); };
    h.relayoutOverlays = [this] { layoutOverlays(); };
    h.chatViewport = [this]() -> juce::Viewport* { return chatView != nullptr ? &chatView->getViewport() : nullptr; };
    h.scale = [this] { return getUIScale(); };
    h.hasAudioConsent = [this] { return hasAudioConsent(); };
    // Files added from the composer take the same path as a drop, which also hides the drop
    // overlay; the drop coordinates are unused.
    h.addFiles = [this] (const juce::StringArray& paths) { filesDropped (paths, 0, 0); };
    composer = std::make_unique<MessageComposer> (*this, iconCache, audioProcessor, std::move (h));
    // As a key listener on the message input, the editor receives its keys through keyPressed(key,
    // origin).
    composer->getMessageInput().addKeyListener (this);

    addAndMakeVisible (*chatView);
    composer->addOverlays();

    ConversationNavigator::Hooks n;
    n.isGenerating = [this] { return isGeneratingResponse(); };
    n.isMinimised = [this] { return isMinimised; };
    n.isSignedIn = [this]
    {
        auto* signIn = audioProcessor.getLicenseManager();
        return signIn != nullptr && signIn->getState() == LicenseManager::AuthState::SignedIn;
    };
    n.cancel = [this] { cancelAIResponse(); };
    n.thinkingConversationId = [this] { return getChatTurns().getThinkingConversationId(); };
    n.currentId = [this] { return session.getCurrentConversationId(); };
    n.setCurrentId = [this] (const juce::String& id) { session.setCurrentConversationId (id); };
    n.scale = [this] { return getUIScale(); };
    // The navigator gets a fresh layout computed from the current scale, size and minimised state
    // on each call, rather than a stored copy.
    n.frame = [this] { return EditorLayout::compute (getUIScale(), getWidth(), getHeight(), isMinimised); };
    navigator = std::make_unique<ConversationNavigator> (getConversationManager(), session.getSharedStore().getSaver(), *sidebar, *chatView, *composer, *this,
                                                         std::move (n));
    // During construction tooltipWindow is still null here, so the tooltip colours are set by the
    // later call in the constructor.
    applyThemeToChildren();
}

void TonehavenAudioProcessorEditor::makePipelineView()
{
    // The parts are references into the chat view, composer and header, so this must follow
    // setupUI.
    ChatPipelineView::Parts parts { *chatView, getMessageInput(), getInputBarController(), getAttachments(), getSendButton(),
                                    { &getSizeToggle(), &getMinimiseButton() } };
    ChatPipelineView::Hooks h;
    h.currentConversationId = [this] { return currentConversationId(); };
    h.isChatPanelActive = [this] { return isChatPanelActive(); };
    h.createConversation = [this] { return navigator->createOwnConversation(); };
    h.switchTo = [this] (const juce::String& id) { switchToConversation (id); };
    h.loadIntoChat = [this] (const juce::String& id) { loadConversationIntoChat (id); };
    h.showChips = [this] (const juce::String& id) { showUploadsForConversation (id); };
    h.updateSendButton = [this] { updateSendButtonEnabledState(); };
    h.updatePlaceholder = [this] { showPlaceholderIfIdle(); };
    // The pipeline can restart the editor timer at its own interval; timerCallback stops it again
    // once the turns are idle.
    h.runTimerEvery = [this] (int intervalMs) { startTimer (intervalMs); };
    pipelineView = std::make_unique<ChatPipelineView> (getConversationManager(), std::move (parts), std::move (h));
}

void TonehavenAudioProcessorEditor::requestMarkdownTokensAsync (const juce::String& text, bool isUserMessage,
                                                                std::function<void (std::vector<TextToken>)> callback)
{
    // With a parser the tokens come back later through the callback; without one they are parsed
    // synchronously and the callback runs before this returns.
    if (markdownParser != nullptr)
    {
        markdownParser->parseAsync (text, isUserMessage, std::move (callback));
        return;
    }
    if (callback)
        callback (SimpleMarkdownParser::parseMarkdownForStreaming (text, isUserMessage, false, 0, false));
}

//==============================================================================
// Layout, painting, window modes and theme.
void TonehavenAudioProcessorEditor::resized()
{
    layoutChildren();
}

void TonehavenAudioProcessorEditor::layoutChildren()
{
    // setupUI creates the navigator after the header, sidebar, profile and composer, so a non-null
    // navigator means all the children used below exist.
    if (navigator == nullptr)
        return;

    const float s = getUIScale();
    const auto f = EditorLayout::compute (s, getWidth(), getHeight(), isMinimised);
    header->layout (f);

    // When minimised, only the header is laid out; setMinimisedVisibility hides the rest.
    if (! isMinimised)
    {
        sidebar->layout (f, s);
        profile->layout (f, s);

        chatView->setBounds (f.chatPanel);
        chatView->setScale (s);
        if (trending != nullptr)
            trending->getView().setBounds (f.chatPanel);

        composer->layout (f);
    }

    setMinimisedVisibility();
    composer->placePreview (getLocalBounds());
    // The overlays are placed last so that their toFront calls leave them above everything laid
    // out before.
    layoutOverlays();
}

void TonehavenAudioProcessorEditor::layoutOverlays()
{
    // Both overlays cover the whole editor; the update overlay is brought forward second, so it
    // ends up above the activation overlay.
    for (auto* overlay : { static_cast<juce::Component*> (activationOverlay.get()), static_cast<juce::Component*> (updateOverlay.get()) })
        if (overlay != nullptr)
        {
            overlay->setBounds (getLocalBounds());
            overlay->toFront (false);
        }
}

void TonehavenAudioProcessorEditor::setMinimisedVisibility()
{
    const bool full = ! isMinimised;
    sidebar->setVisible (full);
    profile->setVisible (full);
    composer->setVisible (full);

    // The chat view and the trending view share the chat panel's bounds, so the chat view is shown
    // only while the chat panel is active.
    chatView->setVisible (full && isChatPanelActive());
    // Minimising hides the trending view, but restoring does not show it here; toggleMinimizeState
    // decides that.
    if (trending != nullptr && ! full)
        trending->getView().setVisible (false);
}

void TonehavenAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (paintManager->hasDirtyRegions())
        paintManager->paintOptimized (g, *this);
    background->paint (g, getLocalBounds(), getUIScale(), isMinimised);
}

void TonehavenAudioProcessorEditor::toggleMinimizeState()
{
    // Minimising remembers the shrunk state and whether trending was showing, so that restoring
    // can bring both back.
    if (! isMinimised)
    {
        shrunkBeforeMinimise = isShrunk;
        trendingVisibleBeforeMinimise = trending != nullptr && trending->isVisible();
        isMinimised = true;
        const auto size = EditorLayout::windowSize (isShrunk, true);
        setSize (size.x, size.y);
    }
    else
    {
        // The first layout pass gives the trending view its full-size bounds before showAtOnce
        // reveals it; trending returns only if it was visible before and no chat is active.
        isMinimised = false;
        isShrunk = shrunkBeforeMinimise;
        const auto size = EditorLayout::windowSize (isShrunk, false);
        setSize (size.x, size.y);
        layoutChildren();
        if (trendingVisibleBeforeMinimise && ! isChatPanelActive() && trending != nullptr)
            trending->showAtOnce();
    }
    // The closing steps run in both directions: the background is redrawn, the header switches
    // mode and the layout is redone for the new size.
    background->invalidate();
    header->showMinimised (isMinimised);
    layoutChildren();
    refreshSidebarConversations();
    repaint();
}

void TonehavenAudioProcessorEditor::toggleShrunk()
{
    // While minimised, the size toggle restores the window instead, and the shrunk state saved
    // before minimising comes back.
    if (isMinimised)
    {
        toggleMinimizeState();
        return;
    }
    // The size cannot change while an answer is generating.
    if (isGeneratingResponse())
        return;
    isShrunk = ! isShrunk;
    const auto size = EditorLayout::windowSize (isShrunk, false);
    setSize (size.x, size.y);
    resized();
    refreshSidebarConversations();
    // The new size is stored in the processor, so a later opening keeps it.
    audioProcessor.setUIShrunk (isShrunk);
}

void TonehavenAudioProcessorEditor::toggleTheme()
{
    const bool dark = ! ZozereDidadi::isDark();
    ZozereDidadi::setTheme (dark ? ThemeType::Dark : ThemeType::Light);
    audioProcessor.setUIThemeIsDark (dark);
    refreshGlobalTypography();
    // Cached images are dropped so icons render again in the new theme's colours.
    iconCache.clearImageCache();
    applyThemeToChildren();
    composer->themeChanged();
    background->invalidate();

    // The lambda is held in a std::function so that it can call itself through the reference
    // capture; it repaints the entire child tree, not just the editor.
    std::function<void (juce::Component&)> repaintAll = [&] (juce::Component& c)
    {
        c.repaint();
        for (auto* child : c.getChildren())
            repaintAll (*child);
    };
    repaintAll (*this);
}

void TonehavenAudioProcessorEditor::applyThemeToChildren()
{
    header->applyTheme();
    lookAndFeel->refreshColours();
    sidebar->applyTheme();
    profile->applyTheme();
    composer->applyTheme();

    const bool dark = ZozereDidadi::isDark();
    // During construction this runs from setupUI before the tooltip window exists, hence the null
    // check.
    if (tooltipWindow != nullptr)
        tooltipWindow->setColours (dark ? juce::Colour (0xff151d2e) : juce::Colours::white,
                                   dark ? juce::Colour (0xffe5e7eb) : juce::Colour (0xff0f172a),
                                   dark ? juce::Colour (0xff1e2a3e) : juce::Colour (0xffe2e8f0));
}

//==============================================================================
// Conversations, the sidebar and the trending picks (see ConversationNavigator).
juce::String TonehavenAudioProcessorEditor::currentConversationId() const
{
    return session.getCurrentConversationId();
}

ConversationManager& TonehavenAudioProcessorEditor::getConversationManager() { return session.getStore(); }
ChatTurnController& TonehavenAudioProcessorEditor::getChatTurns()            { return session.getTurns(); }

ChatItemComponent::Actions TonehavenAudioProcessorEditor::sidebarRowActions()
{
    ChatItemComponent::Actions a;
    a.select = [this] (ChatItemComponent& row) { selectChatItem (row); };
    a.remove = [this] (const juce::String& id) { deleteConversationFromSidebar (id); };
    a.rename = [this] (const juce::String& id, const juce::String& title)
    {
        getConversationManager().updateConversationTitle (id, title, false);
    };
    return a;
}

void TonehavenAudioProcessorEditor::refreshSidebarConversations()              { navigator->refreshSidebar(); }
void TonehavenAudioProcessorEditor::selectChatItem (ChatItemComponent& row)      { navigator->selectRow (row); }
void TonehavenAudioProcessorEditor::switchToConversation (const juce::String& id) { navigator->switchTo (id); }
void TonehavenAudioProcessorEditor::createNewConversation()                    { navigator->createConversation(); }
void TonehavenAudioProcessorEditor::selectTrendingPanel()                      { navigator->selectTrending(); }
void TonehavenAudioProcessorEditor::dismissTrendingForCurrentVersion()         { navigator->dismissTrending(); }
void TonehavenAudioProcessorEditor::restoreTrending()                          { navigator->restoreTrending(); }
void TonehavenAudioProcessorEditor::loadConversationIntoChat (const juce::String& id) { navigator->loadIntoChat (id); }
bool TonehavenAudioProcessorEditor::isConversationEmpty (const juce::String& id) { return navigator->isConversationEmpty (id); }
void TonehavenAudioProcessorEditor::clearAllChats()                            { navigator->confirmClearAll(); }
void TonehavenAudioProcessorEditor::deleteConversationFromSidebar (const juce::String& id) { navigator->deleteFromSidebar (id); }
void TonehavenAudioProcessorEditor::clearActiveConversationSelection()         { navigator->clearActiveSelection(); }
void TonehavenAudioProcessorEditor::showMoreHistory()                          { navigator->showMoreHistory(); }
void TonehavenAudioProcessorEditor::applyHistoryWindow (bool scrollToBottom)   { navigator->applyHistoryWindow (scrollToBottom); }
// Before the navigator exists, the chat panel counts as active.
bool TonehavenAudioProcessorEditor::isChatPanelActive() const noexcept         { return navigator == nullptr || navigator->isChatPanelActive(); }
bool TonehavenAudioProcessorEditor::isTrendingDismissed() const                { return navigator->isTrendingDismissed(); }
bool TonehavenAudioProcessorEditor::mayBringUpNewTrendingPicks() const         { return navigator->mayBringUpNewTrendingPicks(); }
int TonehavenAudioProcessorEditor::getCurrentTrendingVersion() const noexcept  { return navigator->getTrendingVersion(); }

juce::Array<TonehavenAudioProcessorEditor::ChatMessage> TonehavenAudioProcessorEditor::rebuildHistoryWindowAllMessages (const juce::String& id)
{
    return navigator->allMessages (id);
}

bool TonehavenAudioProcessorEditor::saveConversations()                  { return session.save(); }
void TonehavenAudioProcessorEditor::markDirty()                          { session.markDirty(); }
// Saves only when the session reports unsaved changes.
void TonehavenAudioProcessorEditor::saveConversationsIfDirty()           { if (session.isDirty()) session.save(); }
bool TonehavenAudioProcessorEditor::isConversationsDirty() const         { return session.isDirty(); }

void TonehavenAudioProcessorEditor::conversationCreated (const juce::String& id) { navigator->conversationCreated (id); }
void TonehavenAudioProcessorEditor::conversationDeleted (const juce::String& id) { navigator->conversationDeleted (id); }
void TonehavenAudioProcessorEditor::conversationsCleared()                       { navigator->conversationsCleared(); }

void TonehavenAudioProcessorEditor::messageAdded (const juce::String& id, const ConversationManager::Message& message)
{
    navigator->messageAdded (id, message);
}

void TonehavenAudioProcessorEditor::conversationTitleChanged (const juce::String& id, const juce::String& newTitle)
{
    navigator->conversationTitleChanged (id, newTitle);
}

//==============================================================================
// The profile, the sign-in overlay and the website.
void TonehavenAudioProcessorEditor::updateUserProfileUI()
{
    profile->update();
}

void TonehavenAudioProcessorEditor::wireActivationOverlay()
{
    juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
    // Each overlay callback checks its SafePointer and does nothing once the editor is gone.
    activationOverlay->setAgreementCallbacks ([self] { return self != nullptr && self->hasAudioConsent(); },
                                              [self] { if (self != nullptr) self->grantAudioConsent(); });
    // A development key stands in for a session: the window stays usable without signing in.
    activationOverlay->setSignInNeeded ([self] { return self != nullptr && ! self->audioProcessor.isDevelopmentKeyHonoured(); });
    activationOverlay->setPostAuthCallback ([self]
    {
        if (self == nullptr)
            return;
        // After signing in, the profile refreshes and the trending panel opens unless it was
        // dismissed, matching the start-up rule.
        self->updateUserProfileUI();
        if (! self->isTrendingDismissed())
            self->selectTrendingPanel();
    });
    activationOverlay->setBounds (getLocalBounds());
    activationOverlay->updateVisibility();
}

void TonehavenAudioProcessorEditor::openWebsite()
{
    BrowserOpener::openUrl (ServiceEndpoints::webOrigin());
}

bool TonehavenAudioProcessorEditor::hasAudioConsent() const
{
    // Consent is read from the consent file on every call, so a grant made by any editor instance
    // is seen by the others.
    return AudioConsent::isGranted (PlatformPaths::consentFile());
}

void TonehavenAudioProcessorEditor::grantAudioConsent()
{
    // The grant records the current time in milliseconds into the consent file.
    AudioConsent::grant (PlatformPaths::consentFile(), juce::Time::currentTimeMillis());
}

//==============================================================================
// The input bar, the chips and the drop target.
void TonehavenAudioProcessorEditor::saveCurrentInputDraft()                                { if (composer != nullptr) getInputBarController().saveCurrentInputDraft(); }
void TonehavenAudioProcessorEditor::restoreInputDraftForConversation (const juce::String& id) { getInputBarController().restoreInputDraftForConversation (id); }
void TonehavenAudioProcessorEditor::applyInputDraftText (const juce::String& text)           { getInputBarController().applyInputDraftText (text); }
void TonehavenAudioProcessorEditor::updateInputLineMode()                                  { getInputBarController().updateInputLineMode(); }
void TonehavenAudioProcessorEditor::updateOptimizedInputLineMode()                         { getInputBarController().updateOptimizedInputLineMode(); }
void TonehavenAudioProcessorEditor::repositionInputForLineMode()                           { getInputBarController().repositionInputForLineMode(); }
void TonehavenAudioProcessorEditor::onOptimizedTextChange (bool isEmpty, bool hasFocus)    { getInputBarController().onOptimizedTextChange (isEmpty, hasFocus); }

juce::OwnedArray<UploadItemComponent>& TonehavenAudioProcessorEditor::getUploadsForConversation (const juce::String& id)
{
    return getAttachments().getUploadsForConversation (id);
}

void TonehavenAudioProcessorEditor::showUploadsForConversation (const juce::String& id) { composer->showUploadsForConversation (id); }
void TonehavenAudioProcessorEditor::layoutUploadChips()                  { getAttachments().layoutUploadChips(); }
void TonehavenAudioProcessorEditor::removeUploadChip (UploadItemComponent& chip) { getAttachments().removeUploadChip (chip); }
bool TonehavenAudioProcessorEditor::anyAudioChipPendingAnalysis()        { return getAttachments().anyAudioChipPendingAnalysis (currentConversationId()); }
bool TonehavenAudioProcessorEditor::anyChipPendingUpload()               { return getAttachments().anyChipPendingUpload (currentConversationId()); }
void TonehavenAudioProcessorEditor::updateSendButtonEnabledState()       { if (composer != nullptr) composer->updateSendButtonEnabledState(); }
void TonehavenAudioProcessorEditor::showImagePreview (const juce::Image& image) { composer->showImagePreview (image); }
void TonehavenAudioProcessorEditor::hideImagePreview()                   { composer->hideImagePreview(); }
void TonehavenAudioProcessorEditor::openFileChooser()                    { composer->openFileChooser(); }

bool TonehavenAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray&)
{
    // Drags are accepted only when the window is not minimised and the chat panel, not the
    // trending view, is showing; e.g. with trending visible and no chat active, drops are refused.
    return ! isMinimised && (isChatPanelActive() || trending == nullptr || ! trending->isVisible());
}

void TonehavenAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int) { showDragOverlay(); }
void TonehavenAudioProcessorEditor::fileDragMove (const juce::StringArray&, int, int) {}
void TonehavenAudioProcessorEditor::fileDragExit (const juce::StringArray&)           { hideDragOverlay(); }

void TonehavenAudioProcessorEditor::showDragOverlay() { composer->showDropOverlay (chatView->getBounds()); }
void TonehavenAudioProcessorEditor::hideDragOverlay() { composer->hideDropOverlay(); }

void TonehavenAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // The overlay is hidden before the files are added, since no fileDragExit follows a drop.
    hideDragOverlay();
    getAttachments().addFiles (files);
}

//==============================================================================
// Sending, keys, focus, the mouse and the timer.
void TonehavenAudioProcessorEditor::sendMessage()
{
    // prepareSend can veto the send; collectTurnForSend can also return nothing, in which case
    // nothing is sent.
    if (! session.prepareSend())
        return;
    if (auto input = pipelineView->collectTurnForSend())
        session.send (std::move (*input));
}

void TonehavenAudioProcessorEditor::retryLastChatRequest() { getChatTurns().retryLastChatRequest(); }

void TonehavenAudioProcessorEditor::cancelAIResponse()
{
    auto& turns = getChatTurns();
    // Cancelling does something only when a turn is busy or an automatic retry is waiting, so Esc
    // or stop on an idle window is a no-op.
    if (turns.isBusy() || turns.isAutoRetryPending())
        turns.cancelAIResponse();
}

void TonehavenAudioProcessorEditor::populateInputBarForEdit (const juce::String& text, int conversationIndex)
{
    getChatTurns().populateInputBarForEdit (text, conversationIndex);
}

bool TonehavenAudioProcessorEditor::isGeneratingResponse() const noexcept
{
    return session.getTurns().isGenerating();
}

void TonehavenAudioProcessorEditor::timerCallback()
{
    auto& turns = getChatTurns();
    // The thinking dots advance once per tick, so their speed follows whichever interval last
    // started the timer.
    turns.advanceThinkingDots();
    // The shared store saves on its own timer too; a save due while the window ticks goes now.
    session.getSharedStore().getSaver().saveIfDue();
    // An idle window wakes nobody: the timer runs while an answer is on its way.
    if (! turns.isBusy())
        stopTimer();
}

void TonehavenAudioProcessorEditor::showPlaceholderIfIdle()
{
    getInputBarController().updatePlaceholder();
}

void TonehavenAudioProcessorEditor::globalFocusChanged (juce::Component* focused)
{
    // When focus leaves the editor or goes nowhere, the new-chat state and the send button's hover
    // or press look are reset; the placeholder is checked on every change.
    if (focused == nullptr || ! isParentOf (focused))
    {
        sidebar->resetNewChatState();
        getSendButton().setState (juce::Button::buttonNormal);
    }
    showPlaceholderIfIdle();
}

bool TonehavenAudioProcessorEditor::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // Only keys from the message input are handled: the input bar controller sees them first, then
    // the editor's own keyPressed, which handles Esc. Keys from any other origin return false and
    // pass on.
    const bool fromInput = origin == &getMessageInput();
    if (fromInput && getInputBarController().keyPressed (key))
        return true;
    return fromInput && keyPressed (key);
}

bool TonehavenAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Esc stops an answer from anywhere in the window, as the stop button does.
    if (key == juce::KeyPress::escapeKey && isGeneratingResponse())
    {
        cancelAIResponse();
        return true;
    }
    // Other keys are left unconsumed.
    return false;
}

void TonehavenAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    // Run again whenever the editor gets a new parent, so cursor syncing follows the current
    // native window.
    CursorSync::installForPeerOf (*this);
}

void TonehavenAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* target = e.originalComponent;
    // A click anywhere but in a bubble (or its tables) ends text selections there.
    if (target == nullptr || target->findParentComponentOfClass<ChatBubbleComponent>() == nullptr)
        if (dynamic_cast<ChatBubbleComponent*> (target) == nullptr)
            chatView->clearAllChatBubbleSelections();

    // A click on the input or its placeholder hides the placeholder and shows the caret; a click
    // on the label also moves focus into the input. The return skips the checks below.
    auto& input = getMessageInput();
    auto& placeholder = getPlaceholderLabel();
    if (target == &input || target == &placeholder)
    {
        placeholder.setVisible (false);
        input.setCaretVisible (true);
        if (target == &placeholder)
            input.grabKeyboardFocus();
        return;
    }

    // A click anywhere else takes focus from the input, and the placeholder can reappear if the
    // input is idle.
    if (input.hasKeyboardFocus (true))
        input.giveAwayKeyboardFocus();
    showPlaceholderIfIdle();

    // The clear-all label and the website link are recognised by the clicked component and acted
    // on here.
    if (sidebar->isClearAllLabel (target))
        clearAllChats();
    else if (header->isWebsiteLink (target))
        openWebsite();
}
