#include "ui/editor/PluginEditor.h"

#include "account/ActivationOverlay.h"
#include "plugin/chat/ChatTurnController.h"
#include "plugin/attach/AttachmentFiles.h"
#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"
#include "trending/TrendingManager.h"
#include "trending/TrendingView.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/editor/ChatItemComponent.h"
#include "ui/look/CustomTooltipWindow.h"
#include "ui/render/DecoupledScrollSystem.h"
#include "ui/look/GlassyDialogComponent.h"
#include "ui/look/HiDPIImageComponent.h"
#include "ui/look/IconButton.h"
#include "ui/render/CursorReassertListener.h"
#include "ui/render/CursorSync.h"
#include "ui/input/InputBarController.h"
#include "ui/markdown/MarkdownParserService.h"
#include "ui/editor/NewChatButtonWithBackground.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/render/OptimizedPaintManager.h"
#include "ui/render/PerformanceMonitor.h"
#include "ui/render/RenderScheduler.h"
#include "ui/look/SVGImageComponent.h"
#include "ui/input/SendButtonComponent.h"
#include "ui/markdown/SimpleMarkdownParser.h"
#include "ui/editor/SignOutButton.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/editor/VuveraLookAndFeel.h"
#include "ui/attach/AttachmentArea.h"
#include "ui/attach/DropOverlay.h"
#include "ui/attach/ImagePreviewOverlay.h"
#include "ui/listen/ListenController.h"
#include "ui/chat/ChatPipelineView.h"
#include "update/UpdateChecker.h"
#include "update/UpdateRequiredOverlay.h"

TonehavenAudioProcessorEditor::TonehavenAudioProcessorEditor (TonehavenAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    conversationManager = std::make_unique<ConversationManager>();
    paintManager = std::make_unique<OptimizedPaintManager>();
    scrollSystem = std::make_unique<DecoupledScrollSystem> (paintManager.get());
    renderScheduler = std::make_unique<RenderScheduler>();
    renderScheduler->setTargetFPS (120);
    performanceMonitor = std::make_unique<PerformanceMonitor> (paintManager.get(), renderScheduler.get());
    performanceMonitor->startMonitoring();

    initializeTypography();
    ZozereDidadi::setTheme (p.getUIThemeIsDark() ? ThemeType::Dark : ThemeType::Light);
    lookAndFeel = std::make_unique<VuveraLookAndFeel>();
    setLookAndFeel (lookAndFeel.get());
    markdownParser = std::make_unique<MarkdownParserService>();
    chatView = std::make_unique<OptimizedChatView> (*this);
    pipelineView = std::make_unique<ChatPipelineView> (*this);
    turns = std::make_unique<ChatTurnController> (p, *conversationManager, *pipelineView);
    {
        juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
        chatView->setOnShowMore ([self] { if (self != nullptr) self->showMoreHistory(); });
    }

    // A fresh instance picks its size from the display; a restored one keeps the saved size.
    if (p.isFreshInstance())
    {
        isShrunk = false;
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            isShrunk = EditorLayout::shouldStartShrunk (display->userArea.getWidth(), display->userArea.getHeight(), display->scale);
        p.setUIShrunk (isShrunk);
    }
    else
    {
        isShrunk = p.getUIShrunk();
    }

    logoPicture = getCachedImage ("app_logo_final.png", juce::Colours::transparentBlack);
    inputBarBackground = getCachedDrawable ("input_bar_bg.svg", juce::Colours::transparentBlack);
    settingsIcon = getCachedImage ("settings_icon.svg", juce::Colours::transparentBlack);

    setupUI();
    tooltipWindow = std::make_unique<CustomTooltipWindow> (this, 500);
    applyThemeToChildren();
    const auto size = EditorLayout::windowSize (isShrunk, false);
    setSize (size.x, size.y);
    chatBackground = getCachedDrawable ("chatview_bg.svg", juce::Colours::transparentBlack);

    auto avatar = decodeAvatarFile();
    setAvatarImage (avatar.isValid() ? avatar : getCachedImage ("user_avatar_circle.svg", juce::Colours::transparentBlack));

    juce::Desktop::getInstance().addFocusChangeListener (this);
    addMouseListener (this, true);
    cursorListener = std::make_unique<CursorReassertListener>();
    addMouseListener (cursorListener.get(), true);
    conversationManager->addListener (this);
    loadConversations();

    trendingManager = std::make_unique<TrendingManager>();
    trendingManager->initialise();
    trendingView = std::make_unique<TrendingView> (*trendingManager);
    addChildComponent (*trendingView);
    currentTrendingVersion = trendingManager->getVersion();
    if (conversationManager->getAllConversations().empty())
        createNewConversation();

    trendingView->setCategory (p.getTrendingCategory() == 0 ? TrendingManager::Category::Technique : TrendingManager::Category::Tool);
    juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
    trendingView->onShowRequest = [self]
    {
        if (self == nullptr)
            return;
        self->currentTrendingVersion = self->trendingManager->getVersion();
        self->trendingView->setDismissButtonVisible (self->currentTrendingVersion > 0);
        self->refreshSidebarConversations();
        const bool showing = self->trendingView->isVisible() && ! self->chatPanelActive;
        if (! showing && ! self->isTrendingDismissed() && self->mayBringUpNewTrendingPicks())
            self->selectTrendingPanel();
    };
    trendingView->onDismiss = [self] { if (self != nullptr) self->dismissTrendingForCurrentVersion(); };
    trendingView->onCategoryChanged = [self] (TrendingManager::Category c)
    {
        if (self != nullptr)
            self->audioProcessor.setTrendingCategory ((int) c);
    };
    // Without a feed version a dismissal could not be remembered: no control until there is one.
    trendingView->setDismissButtonVisible (currentTrendingVersion > 0);

    resized();
    refreshSidebarConversations();
    auto* session = p.getLicenseManager();
    if (session != nullptr && session->getState() == LicenseManager::AuthState::SignedIn && ! isTrendingDismissed())
        selectTrendingPanel();

    if (session != nullptr)
        session->addListener (this);
    updateUserProfileUI();

    if (session != nullptr)
    {
        activationOverlay = std::make_unique<ActivationOverlay> (*session);
        addChildComponent (*activationOverlay);
        wireActivationOverlay();
    }
    updateOverlay = std::make_unique<UpdateRequiredOverlay>();
    addChildComponent (*updateOverlay);
    layoutChildren();
    UpdateChecker::getInstance()->probeAsync();
    if (session != nullptr)
        session->revalidateSessionAsync();

    startTimer (timerIntervalMs);
}

void TonehavenAudioProcessorEditor::requestMarkdownTokensAsync (const juce::String& text, bool isUserMessage,
                                                                std::function<void (std::vector<TextToken>)> callback)
{
    if (markdownParser != nullptr)
    {
        markdownParser->parseAsync (text, isUserMessage, std::move (callback));
        return;
    }
    if (callback)
        callback (SimpleMarkdownParser::parseMarkdownForStreaming (text, isUserMessage, false, 0, false));
}

TonehavenAudioProcessorEditor::~TonehavenAudioProcessorEditor()
{
    alive->store (false);
    fileChooser.reset();
    listen.reset();
    // Uploads of chips nobody will send stop with the window.
    attachments.reset();
    jobGroup->closeAndCancel();
    // An answer still streaming has nobody to show it to: stop it, and let late callbacks find
    // the controller gone. What arrived so far is saved below.
    if (turns->isBusy())
        audioProcessor.cancelAIRequests();
    turns.reset();

    stopTimer();
    performanceMonitor->stopMonitoring();
    if (messageInput != nullptr)
        messageInput->giveAwayKeyboardFocus();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeMouseListener (this);
    removeMouseListener (cursorListener.get());

    saveConversations();
    conversationManager->removeListener (this);
    if (auto* session = audioProcessor.getLicenseManager())
        session->removeListener (this);

    // Dialogs delete themselves after their fade; close any still open with the window.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<GlassyDialogComponent*> (getChildComponent (i)))
            delete dialog;

    iconCache.clearImageCache();
    iconCache.clearFontCache();
    setLookAndFeel (nullptr);
}

void TonehavenAudioProcessorEditor::setupUI()
{
    const bool dark = ZozereDidadi::isDark();
    const auto headerNormal = dark ? juce::Colours::white : ZozereDidadi::iconDefault;
    const auto headerHover = dark ? juce::Colours::white.withAlpha (0.8f) : ZozereDidadi::iconHover;

    logoImage = std::make_unique<HiDPIImageComponent>();
    logoImage->setImage (logoPicture);
    logoImage->setInterceptsMouseClicks (true, false);
    logoImage->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (*logoImage);

    wordmarkImage = std::make_unique<SVGImageComponent>();
    wordmarkImage->setSVG (iconCache, "tone_haven.svg", dark ? juce::Colours::white : juce::Colours::transparentBlack);
    wordmarkImage->setInterceptsMouseClicks (true, false);
    wordmarkImage->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (*wordmarkImage);

    minimiseButton = std::make_unique<IconButton> ("SizeToggle", iconCache, "minimize_right.svg", headerNormal, headerHover);
    minimiseButton->setTooltip ("Minimize");
    sizeToggleButton = std::make_unique<IconButton> ("Expand", iconCache, "expand_button.svg", headerNormal, headerHover);
    sizeToggleButton->setTooltip ("Resize");
    themeToggleButton = std::make_unique<IconButton> ("DarkThemeToggle", iconCache, dark ? "light_switch.svg" : "dark_switch.svg",
                                                      headerNormal, headerHover);
    themeToggleButton->setTooltip (dark ? "Light mode" : "Dark mode");
    for (auto* b : { minimiseButton.get(), sizeToggleButton.get(), themeToggleButton.get() })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }

    newChatButton = std::make_unique<NewChatButtonWithBackground> ("+ New chat", iconCache);
    newChatButton->addListener (this);
    juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
    newChatButton->setLongPressCallback ([self] { if (self != nullptr) self->restoreTrending(); });
    addAndMakeVisible (*newChatButton);

    topSeparator = std::make_unique<SVGImageComponent>();
    bottomSeparator = std::make_unique<SVGImageComponent>();
    topSeparator->setSVG (iconCache, "conversations_separator_top.svg", ZozereDidadi::sidebarSeparator);
    bottomSeparator->setSVG (iconCache, "conversations_separator_bottom.svg", ZozereDidadi::sidebarSeparator);
    topSeparator->setPlacement (juce::RectanglePlacement::stretchToFit);
    bottomSeparator->setPlacement (juce::RectanglePlacement::stretchToFit);
    addAndMakeVisible (*topSeparator);
    addAndMakeVisible (*bottomSeparator);

    conversationsLabel.setText ("Conversations", juce::dontSendNotification);
    conversationsLabel.setBorderSize ({});
    conversationsLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (conversationsLabel);

    clearAllLabel.setText ("Clear All", juce::dontSendNotification);
    clearAllLabel.setJustificationType (juce::Justification::centredRight);
    clearAllLabel.setBorderSize ({});
    clearAllLabel.setTooltip ("Clear all conversations");
    clearAllLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (clearAllLabel);

    sidebarViewport.setViewedComponent (&sidebarRowsContainer, false);
    sidebarViewport.setScrollBarsShown (true, false);
    sidebarViewport.setScrollBarThickness (8);
    addAndMakeVisible (sidebarViewport);

    avatarImage = std::make_unique<HiDPIImageComponent>();
    profileArea.addAndMakeVisible (*avatarImage);
    nameLabel.setBorderSize ({});
    nameLabel.setMinimumHorizontalScale (1.0f);
    nameLabel.setInterceptsMouseClicks (false, false);
    profileArea.addAndMakeVisible (nameLabel);
    signOutButton = std::make_unique<SignOutButton>();
    signOutButton->addListener (this);
    profileArea.addAndMakeVisible (*signOutButton);
    addAndMakeVisible (profileArea);

    attachButton = std::make_unique<IconButton> ("Attach", iconCache, "attachment.svg",
                                                 dark ? juce::Colours::white : juce::Colour (0xff374957),
                                                 dark ? juce::Colours::white : juce::Colour (0xff374957));
    attachButton->addListener (this);
    attachButton->setTooltip ("Attach files");
    attachButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    inputBar.addAndMakeVisible (*attachButton);
    listenButton = std::make_unique<ListenButton>();
    listenButton->addListener (this);
    inputBar.addAndMakeVisible (*listenButton);

    messageInput = std::make_unique<ChatInputEditor>();
    messageInput->chatViewport = [this] { return chatView != nullptr ? &chatView->getViewport() : nullptr; };
    messageInput->onSettledChange = [this] (bool empty, bool focused) { onOptimizedTextChange (empty, focused); };
    messageInput->addKeyListener (this);
    inputBar.addAndMakeVisible (*messageInput);

    placeholderLabel.setFont (getInterFont (18.0f, 400));
    inputBar.addAndMakeVisible (placeholderLabel);
    inputController = std::make_unique<InputBarController> (*messageInput, placeholderLabel);
    inputController->isShrunk = [this] { return isShrunk; };
    inputController->currentConversationId = [this] { return currentConversationId(); };
    inputController->isChatPanelActive = [this] { return chatPanelActive; };
    inputController->onSend = [this] { sendMessage(); };
    inputController->isEditingMessage = [this] { return turns != nullptr && turns->isEditingMessage(); };
    inputController->leaveEditMode = [this] { if (turns != nullptr) turns->leaveEditMode(); };
    inputController->refreshSendButton = [this] { updateSendButtonEnabledState(); };
    inputController->relayoutOverlays = [this]
    {
        for (auto* overlay : { static_cast<juce::Component*> (activationOverlay.get()), static_cast<juce::Component*> (updateOverlay.get()) })
            if (overlay != nullptr)
            {
                overlay->setBounds (getLocalBounds());
                overlay->toFront (false);
            }
    };
    inputBar.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (inputBar);

    sendButton = std::make_unique<SendButtonComponent> (iconCache);
    sendButton->addListener (this);
    addAndMakeVisible (*sendButton);

    chipsArea.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (chipsArea);
    attachments = std::make_unique<AttachmentArea> (chipsArea, makeAttachmentHooks());
    addAndMakeVisible (*chatView);
    dropOverlay = std::make_unique<DropOverlay>();
    addChildComponent (*dropOverlay);
    makeListenController();
    applyThemeToChildren();
}

void TonehavenAudioProcessorEditor::loadConversations()
{
    const auto store = PlatformPaths::conversationStoreDir();
    const auto legacy = PlatformPaths::legacyConversationsFile();
    if (! store.isDirectory() && ! legacy.existsAsFile())
        return;

    conversationManager->loadFromStore (store, legacy);
    refreshSidebarConversations();
    const auto current = currentConversationId();
    if (current.isNotEmpty())
    {
        loadConversationIntoChat (current);
        showUploadsForConversation (current);
    }
}

juce::String TonehavenAudioProcessorEditor::currentConversationId() const
{
    return conversationManager->getCurrentConversationId();
}

//==============================================================================
void TonehavenAudioProcessorEditor::conversationCreated (const juce::String& id)
{
    switchToConversation (id);
    refreshSidebarConversations();
}

void TonehavenAudioProcessorEditor::conversationDeleted (const juce::String& id)
{
    inputController->forgetDraft (id);
    markDirty();
    const auto current = currentConversationId();
    if (current.isNotEmpty() && current != id && conversationManager->findConversationById (current) != nullptr)
        refreshSidebarConversations();
    else
        clearActiveConversationSelection();
}

void TonehavenAudioProcessorEditor::messageAdded (const juce::String& id, const ConversationManager::Message& message)
{
    markDirty();
    if (id != currentConversationId() || ! chatPanelActive)
        return;
    if (ChatHistoryWindow::isMemoryRecord (message))
        return;
    // A streaming answer is shown by its bubble; the controller reloads when it must.
    if (message.role == "assistant" && message.hasDisplayContent && message.content != ConversationManager::thinkingPlaceholder)
        return;
    loadConversationIntoChat (id);
}

void TonehavenAudioProcessorEditor::conversationsCleared()
{
    inputController->forgetAllDrafts();
    markDirty();
    clearActiveConversationSelection();
}

void TonehavenAudioProcessorEditor::conversationTitleChanged (const juce::String& id, const juce::String& newTitle)
{
    if (auto* row = findRow (id))
        if (row->getTitle() != newTitle)
            row->updateTitle (newTitle);
    markDirty();
}

void TonehavenAudioProcessorEditor::authStateChanged (LicenseManager::AuthState)
{
    updateUserProfileUI();
}

//==============================================================================

//==============================================================================
AttachmentArea::Hooks TonehavenAudioProcessorEditor::makeAttachmentHooks()
{
    AttachmentArea::Hooks h;
    h.hasAudioConsent = [this] { return hasAudioConsent(); };
    h.conversationForNewChips = [this] { return conversationForNewChips(); };
    h.showMessage = [this] (const juce::String& title, const juce::String& text)
    {
        GlassyDialogComponent::showDialog (*this, title, text, "OK", {}, nullptr);
    };
    h.startUpload = [this] (const juce::File& file, const juce::String& format, std::function<void (double)> onProgress,
                            AttachmentArea::UploadDone onDone, std::shared_ptr<std::atomic<bool>> cancelFlag)
    {
        audioProcessor.uploadAudioFileAsync (file, format, std::move (onProgress), std::move (onDone), std::move (cancelFlag));
    };
    h.showPreview = [this] (const juce::Image& image) { showImagePreview (image); };
    h.chipsChanged = [this] { updateSendButtonEnabledState(); };
    h.scale = [this] { return getUIScale(); };
    h.cacheImage = [] (const juce::File& file) { return AttachmentFiles::copyImageIntoAttachmentCache (file); };
    return h;
}

void TonehavenAudioProcessorEditor::makeListenController()
{
    ListenController::Hooks h;
    h.hasAudioConsent = [this] { return hasAudioConsent(); };
    h.audioRefusal = [this]() -> std::optional<std::pair<juce::String, juce::String>>
    {
        for (auto* chip : attachments->getUploadsForConversation (currentConversationId()))
        {
            if (chip->isRemoved)
                continue;
            if (chip->kind == UploadItemComponent::Kind::Image)
                return std::make_pair (juce::String (AttachmentIntake::mixingTitle), juce::String (AttachmentIntake::mixingText));
            if (chip->kind == UploadItemComponent::Kind::Audio)
                return std::make_pair (juce::String ("Couldn't listen"), juce::String ("Only one audio file can be attached per message."));
        }
        return std::nullopt;
    };
    h.showMessage = [this] (const juce::String& title, const juce::String& text)
    {
        GlassyDialogComponent::showDialog (*this, title, text, "OK", {}, nullptr);
    };
    h.attachFile = [this] (const juce::File& file) { filesDropped ({ file.getFullPathName() }, 0, 0); };
    h.sampleRate = [this] { return audioProcessor.getSampleRate(); };
    h.scale = [this] { return getUIScale(); };
    h.captureFolder = PlatformPaths::cacheRoot().getChildFile ("captures");
    h.standalone = audioProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    h.inputMuted = [] { return TonehavenAudioProcessor::isInputMuted(); };
    listen = std::make_unique<ListenController> (audioProcessor.getMixCapture(), *listenButton, *this, std::move (h));
}

juce::String TonehavenAudioProcessorEditor::conversationForNewChips()
{
    const auto current = currentConversationId();
    if (current.isEmpty() || conversationManager->findConversationById (current) == nullptr)
        createNewConversation();
    else if (! chatPanelActive)
        switchToConversation (current);
    return currentConversationId();
}

juce::OwnedArray<UploadItemComponent>& TonehavenAudioProcessorEditor::getUploadsForConversation (const juce::String& id)
{
    return attachments->getUploadsForConversation (id);
}

void TonehavenAudioProcessorEditor::showUploadsForConversation (const juce::String& id)
{
    attachments->showUploadsForConversation (id);
    updateSendButtonEnabledState();
}

void TonehavenAudioProcessorEditor::layoutUploadChips()                  { attachments->layoutUploadChips(); }
void TonehavenAudioProcessorEditor::removeUploadChip (UploadItemComponent& chip) { attachments->removeUploadChip (chip); }
bool TonehavenAudioProcessorEditor::anyAudioChipPendingAnalysis()        { return attachments->anyAudioChipPendingAnalysis (currentConversationId()); }
bool TonehavenAudioProcessorEditor::anyChipPendingUpload()               { return attachments->anyChipPendingUpload (currentConversationId()); }

void TonehavenAudioProcessorEditor::updateSendButtonEnabledState()
{
    if (sendButton == nullptr || attachments == nullptr)
        return;
    const auto id = currentConversationId();
    const bool enabled = isGeneratingResponse()
                      || ((! messageInput->getText().trim().isEmpty() || attachments->liveChipCount (id) > 0)
                          && ! attachments->anyAudioChipPendingAnalysis (id) && ! attachments->anyChipPendingUpload (id));
    sendButton->setEnabled (enabled);
    sendButton->setAlpha (enabled ? 1.0f : 0.4f);
    sendButton->setMouseCursor (enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TonehavenAudioProcessorEditor::showImagePreview (const juce::Image& image)
{
    if (imagePreview == nullptr)
    {
        imagePreview = std::make_unique<ImagePreviewOverlay>();
        addChildComponent (*imagePreview);
    }
    imagePreview->show (image);
}

void TonehavenAudioProcessorEditor::hideImagePreview()
{
    if (imagePreview != nullptr)
        imagePreview->hide();
}

bool TonehavenAudioProcessorEditor::hasAudioConsent() const
{
    return AudioConsent::isGranted (PlatformPaths::consentFile());
}

void TonehavenAudioProcessorEditor::grantAudioConsent()
{
    AudioConsent::grant (PlatformPaths::consentFile(), juce::Time::currentTimeMillis());
}

void TonehavenAudioProcessorEditor::openFileChooser()
{
    // Opens where the last files came from (in this process), else in the home folder.
    static juce::File lastFolder;
    const auto start = lastFolder.isDirectory() ? lastFolder : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    fileChooser = std::make_unique<juce::FileChooser> ("Select files", start, "*.png;*.jpg;*.jpeg;*.webp;*.wav;*.mp3", true);
    juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  if (self == nullptr)
                                      return;
                                  juce::StringArray paths;
                                  for (const auto& f : chooser.getResults())
                                      paths.add (f.getFullPathName());
                                  if (! paths.isEmpty())
                                      lastFolder = juce::File (paths[0]).getParentDirectory();
                                  if (! paths.isEmpty())
                                      self->filesDropped (paths, 0, 0);
                              });
}

bool TonehavenAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray&)
{
    return ! isMinimised && (chatPanelActive || trendingView == nullptr || ! trendingView->isVisible());
}

void TonehavenAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    showDragOverlay();
}

void TonehavenAudioProcessorEditor::fileDragMove (const juce::StringArray&, int, int) {}

void TonehavenAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    hideDragOverlay();
}

void TonehavenAudioProcessorEditor::showDragOverlay()
{
    dropOverlay->setBounds (chatView->getBounds());
    dropOverlay->setVisible (true);
    dropOverlay->refreshBackdrop();
    dropOverlay->toFront (false);
}

void TonehavenAudioProcessorEditor::hideDragOverlay()
{
    dropOverlay->setVisible (false);
}

void TonehavenAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    hideDragOverlay();
    attachments->addFiles (files);
}

void TonehavenAudioProcessorEditor::sendMessage()
{
    turns->sendMessage();
}

void TonehavenAudioProcessorEditor::cancelAIResponse()
{
    if (turns->isBusy() || turns->isAutoRetryPending())
        turns->cancelAIResponse();
}

void TonehavenAudioProcessorEditor::retryLastChatRequest()
{
    turns->retryLastChatRequest();
}

void TonehavenAudioProcessorEditor::populateInputBarForEdit (const juce::String& text, int conversationIndex)
{
    turns->populateInputBarForEdit (text, conversationIndex);
}

bool TonehavenAudioProcessorEditor::isGeneratingResponse() const noexcept
{
    return turns != nullptr && turns->isGenerating();
}

//==============================================================================
void TonehavenAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == newChatButton.get())
    {
        if (newChatButton->consumeLongPress())
            return;
        if (! isGeneratingResponse())
        {
            cancelAIResponse();
            createNewConversation();
            return;
        }
        juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
        GlassyDialogComponent::showDialog (*this, "New Conversation",
                                           "An AI response is currently being generated.\nStarting a new chat will terminate this process. Are you sure?",
                                           "New Chat", "Cancel", [self] (bool confirmed)
        {
            if (confirmed && self != nullptr)
            {
                self->cancelAIResponse();
                self->createNewConversation();
            }
        });
    }
    else if (button == minimiseButton.get())
    {
        toggleMinimizeState();
    }
    else if (button == sizeToggleButton.get())
    {
        if (isMinimised)
        {
            toggleMinimizeState();
        }
        else if (! isGeneratingResponse())
        {
            isShrunk = ! isShrunk;
            const auto size = EditorLayout::windowSize (isShrunk, false);
            setSize (size.x, size.y);
            resized();
            refreshSidebarConversations();
            audioProcessor.setUIShrunk (isShrunk);
        }
    }
    else if (button == themeToggleButton.get())
    {
        toggleTheme();
    }
    else if (button == attachButton.get())
    {
        openFileChooser();
    }
    else if (button == listenButton.get())
    {
        listen->toggle();
    }
    else if (button == sendButton.get())
    {
        if (isGeneratingResponse())
            cancelAIResponse();
        else
            sendMessage();
    }
    else if (button == signOutButton.get())
    {
        confirmSignOut();
    }
}

void TonehavenAudioProcessorEditor::markDirty()
{
    conversationsDirty = true;
    if (! isTimerRunning())
        startTimer (timerIntervalMs);
}

void TonehavenAudioProcessorEditor::timerCallback()
{
    turns->advanceThinkingDots();
    if (conversationsDirty && juce::Time::getMillisecondCounter() - lastSaveMs >= (juce::uint32) saveThrottleMs)
        saveConversations();
    // An idle window wakes nobody: the timer runs while an answer is on its way or a save waits.
    if (! turns->isBusy() && ! conversationsDirty)
        stopTimer();
}

void TonehavenAudioProcessorEditor::showPlaceholderIfIdle()
{
    inputController->updatePlaceholder();
}

void TonehavenAudioProcessorEditor::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr || ! isParentOf (focused))
    {
        newChatButton->setState (juce::Button::buttonNormal);
        sendButton->setState (juce::Button::buttonNormal);
    }
    showPlaceholderIfIdle();
}

bool TonehavenAudioProcessorEditor::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (origin == messageInput.get() && inputController->keyPressed (key))
        return true;
    return origin == messageInput.get() && keyPressed (key);
}

bool TonehavenAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Esc stops an answer from anywhere in the window, as the stop button does.
    if (key == juce::KeyPress::escapeKey && isGeneratingResponse())
    {
        cancelAIResponse();
        return true;
    }
    return false;
}

void TonehavenAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    CursorSync::installForPeerOf (*this);
}

void TonehavenAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* target = e.originalComponent;
    // A click anywhere but in a bubble (or its tables) ends text selections there.
    if (target == nullptr || target->findParentComponentOfClass<ChatBubbleComponent>() == nullptr)
        if (dynamic_cast<ChatBubbleComponent*> (target) == nullptr)
            chatView->clearAllChatBubbleSelections();

    if (target == messageInput.get() || target == &placeholderLabel)
    {
        placeholderLabel.setVisible (false);
        messageInput->setCaretVisible (true);
        if (target == &placeholderLabel)
            messageInput->grabKeyboardFocus();
        return;
    }

    if (messageInput->hasKeyboardFocus (true))
        messageInput->giveAwayKeyboardFocus();
    showPlaceholderIfIdle();

    if (target == &clearAllLabel)
        clearAllChats();
    else if (target == logoImage.get() || target == wordmarkImage.get())
        openWebsite();
}
