/*
 * Assembles the input bar and its helpers, then acts as glue. The owner's Hooks pass on to an
 * InputBarController for the text field, to an AttachmentArea for the chips, and later to a
 * ListenController for capture, while the composer's own button clicks go to the chooser, the
 * capture, or send and cancel. addOverlays must run after construction and before layout or any
 * click, since those use the drop overlay and Listen controller it makes. Changes to text or chips
 * end in updateSendButtonEnabledState, which decides whether sending is possible.
 */
#include "ui/editor/MessageComposer.h"

#include "plugin/PluginProcessor.h"
#include "plugin/attach/AttachmentFiles.h"
#include "plugin/attach/AttachmentIntake.h"
#include "plugin/chat/ChatSession.h"
#include "store/PlatformPaths.h"
#include "ui/attach/DropOverlay.h"
#include "ui/attach/ImagePreviewOverlay.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/input/InputBarController.h"
#include "ui/input/SendButtonComponent.h"
#include "ui/listen/ListenButton.h"
#include "ui/listen/ListenController.h"
#include "ui/look/GlassyDialogComponent.h"
#include "ui/look/IconButton.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

namespace
{
    juce::Colour attachColour()
    {
        // A dark theme uses white and a light one a fixed colour. The same colour is passed for
        // both button states, so hovering does not change it.
        return ZozereDidadi::isDark() ? juce::Colours::white : juce::Colour (0xff374957);
    }
}

MessageComposer::MessageComposer (juce::Component& w, IconCache& icons, TonehavenAudioProcessor& p, Hooks h)
    : window (w), processor (p), hooks (std::move (h))
{
    attachButton = std::make_unique<IconButton> ("Attach", icons, "attachment.svg", attachColour(), attachColour());
    attachButton->addListener (this);
    attachButton->setTooltip ("Attach files");
    attachButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    inputBar.addAndMakeVisible (*attachButton);
    listenButton = std::make_unique<ListenButton>();
    listenButton->addListener (this);
    inputBar.addAndMakeVisible (*listenButton);

    messageInput = std::make_unique<ChatInputEditor>();
    messageInput->chatViewport = hooks.chatViewport;
    // The lambda looks up inputController when it is called, not now, which is why it can be set
    // before the controller is made.
    messageInput->onSettledChange = [this] (bool empty, bool focused) { inputController->onOptimizedTextChange (empty, focused); };
    inputBar.addAndMakeVisible (*messageInput);

    placeholderLabel.setFont (getInterFont (18.0f, 400));
    inputBar.addAndMakeVisible (placeholderLabel);
    inputController = std::make_unique<InputBarController> (*messageInput, placeholderLabel);
    inputController->isShrunk = hooks.isShrunk;
    inputController->currentConversationId = hooks.currentConversationId;
    inputController->isChatPanelActive = hooks.isChatPanelActive;
    inputController->onSend = hooks.send;
    inputController->isEditingMessage = hooks.isEditingMessage;
    inputController->leaveEditMode = hooks.leaveEditMode;
    // If this fires before sendButton or attachments exists, updateSendButtonEnabledState simply
    // returns.
    inputController->refreshSendButton = [this] { updateSendButtonEnabledState(); };
    inputController->relayoutOverlays = hooks.relayoutOverlays;
    // The bar itself ignores clicks but lets its children take them, so a click on its empty area
    // falls through to whatever lies behind it in the window.
    inputBar.setInterceptsMouseClicks (false, true);
    window.addAndMakeVisible (inputBar);

    sendButton = std::make_unique<SendButtonComponent> (icons);
    sendButton->addListener (this);
    window.addAndMakeVisible (*sendButton);

    chipsArea.setInterceptsMouseClicks (false, true);
    window.addAndMakeVisible (chipsArea);
    // Made last, once chipsArea is a child of the window and sendButton exists for the
    // chipsChanged hook.
    attachments = std::make_unique<AttachmentArea> (chipsArea, processor.getChatSession().getAttachments(), makeAttachmentHooks());
}

MessageComposer::~MessageComposer()
{
    // Clears the shared flag, so a file chooser answer that arrives afterwards is ignored.
    alive->store (false);
}

void MessageComposer::stopWork()
{
    fileChooser.reset();
    listen.reset();
    // The attachments, their uploads and a running capture stay with the instance.
    attachments.reset();
}

void MessageComposer::showMessage (const juce::String& title, const juce::String& text)
{
    GlassyDialogComponent::showDialog (window, title, text, "OK", {}, nullptr);
}

AttachmentArea::Hooks MessageComposer::makeAttachmentHooks()
{
    AttachmentArea::Hooks h;
    h.hasAudioConsent = hooks.hasAudioConsent;
    h.conversationForNewChips = hooks.conversationForNewChips;
    h.showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); };
    h.showPreview = [this] (const juce::Image& image) { showImagePreview (image); };
    h.chipsChanged = [this] { updateSendButtonEnabledState(); };
    h.scale = hooks.scale;
    h.cacheImage = [] (const juce::File& file) { return AttachmentFiles::copyImageIntoAttachmentCache (file); };
    return h;
}

void MessageComposer::addOverlays()
{
    dropOverlay = std::make_unique<DropOverlay>();
    // Added hidden; showDropOverlay later sizes, shows and raises it.
    window.addChildComponent (*dropOverlay);

    ListenController::Hooks h;
    h.hasAudioConsent = hooks.hasAudioConsent;
    // Decides from the current conversation's chips whether to refuse a capture. Removed chips are
    // skipped, and the first remaining image or audio chip decides: an image gives the mixing
    // refusal and audio the one-audio refusal. For example, chips [removed audio, image] refuse
    // with the mixing text, while no live chips give nullopt.
    h.audioRefusal = [this]() -> std::optional<std::pair<juce::String, juce::String>>
    {
        for (auto* chip : attachments->getUploadsForConversation (hooks.currentConversationId()))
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
    h.showMessage = [this] (const juce::String& title, const juce::String& text) { showMessage (title, text); };
    // A recorded file goes through the owner's addFiles, just like dropped or chosen files.
    h.attachFile = [this] (const juce::File& file) { hooks.addFiles ({ file.getFullPathName() }); };
    h.sampleRate = [this] { return processor.getSampleRate(); };
    h.scale = hooks.scale;
    // The capture folder is the "captures" child of the platform cache root.
    h.captureFolder = PlatformPaths::cacheRoot().getChildFile ("captures");
    h.standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    h.inputMuted = [] { return TonehavenAudioProcessor::isInputMuted(); };
    listen = std::make_unique<ListenController> (processor.getMixCapture(), *listenButton, window, std::move (h));
}

void MessageComposer::buttonClicked (juce::Button* button)
{
    // This relies on addOverlays having run, because listen must exist. The send button doubles as
    // stop: it calls cancel while isGenerating is true and send otherwise.
    if (button == attachButton.get())
        openFileChooser();
    else if (button == listenButton.get())
        listen->toggle();
    else if (button == sendButton.get())
        (hooks.isGenerating() ? hooks.cancel : hooks.send)();
}

void MessageComposer::layout (const EditorLayout::Frame& f)
{
    inputBar.setBounds (f.inputBar);
    attachButton->setBounds (f.attachButton);

    // The field's line mode sets its height and y; a new width may change the look.
    listenButton->setBounds (f.listenButton);
    messageInput->setBounds (messageInput->getBounds().withX (f.messageInputX).withWidth (f.messageInputWidth));
    inputController->repositionInputForLineMode();
    inputController->updateInputLineMode();

    sendButton->setBounds (f.sendButton);
    chipsArea.setBounds (f.chipsArea);
    // The chips are laid out after chipsArea gets its new bounds, and the Listen chip is placed
    // from the same frame rectangle.
    attachments->layoutUploadChips();
    listen->placeChip (f.chipsArea);
    // A hidden overlay keeps its old bounds until showDropOverlay gives it fresh ones.
    if (dropOverlay->isVisible())
        dropOverlay->setBounds (f.chatPanel);
}

void MessageComposer::placePreview (juce::Rectangle<int> windowArea)
{
    if (imagePreview != nullptr && imagePreview->isVisible())
        imagePreview->setBounds (windowArea);
}

void MessageComposer::applyTheme()
{
    attachButton->updateColors (attachColour(), attachColour());
    listenButton->setIconColour (attachColour());
    // The send icon uses textOnPrimary, with a hover colour 20 % brighter.
    sendButton->updateColors (ZozereDidadi::textOnPrimary, ZozereDidadi::textOnPrimary.brighter (0.2f));
    messageInput->refreshColours();
}

void MessageComposer::setVisible (bool shouldBeVisible)
{
    // The attach, Listen and text controls live inside inputBar and follow it, while the drop
    // overlay and preview are left unchanged.
    for (auto* c : { &inputBar, static_cast<juce::Component*> (sendButton.get()), &chipsArea })
        c->setVisible (shouldBeVisible);
}

void MessageComposer::updateSendButtonEnabledState()
{
    // Returns early during construction and after stopWork, when a part is missing.
    if (sendButton == nullptr || attachments == nullptr)
        return;
    const auto id = hooks.currentConversationId();
    // For example, text of only spaces with one chip still uploading gives false, so the button
    // shows at 40 % alpha with a normal cursor. While generating, the result is true, so the
    // button can stop the request.
    const bool enabled = hooks.isGenerating()
                      || ((! messageInput->getText().trim().isEmpty() || attachments->liveChipCount (id) > 0)
                          && ! attachments->anyAudioChipPendingAnalysis (id) && ! attachments->anyChipPendingUpload (id));
    sendButton->setEnabled (enabled);
    sendButton->setAlpha (enabled ? 1.0f : 0.4f);
    sendButton->setMouseCursor (enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MessageComposer::showUploadsForConversation (const juce::String& id)
{
    attachments->showUploadsForConversation (id);
    // Which chips are live depends on the conversation, so the send state is recomputed after
    // switching.
    updateSendButtonEnabledState();
}

void MessageComposer::showDropOverlay (juce::Rectangle<int> area)
{
    dropOverlay->setBounds (area);
    dropOverlay->setVisible (true);
    dropOverlay->refreshBackdrop();
    // toFront(false) raises the overlay above the chat view without taking keyboard focus.
    dropOverlay->toFront (false);
}

void MessageComposer::hideDropOverlay()
{
    dropOverlay->setVisible (false);
}

void MessageComposer::themeChanged()
{
    dropOverlay->themeChanged();
    attachments->repaintChips();
}

void MessageComposer::showImagePreview (const juce::Image& image)
{
    // Made on first use and added hidden; later previews reuse the same overlay.
    if (imagePreview == nullptr)
    {
        imagePreview = std::make_unique<ImagePreviewOverlay>();
        window.addChildComponent (*imagePreview);
    }
    imagePreview->show (image);
}

void MessageComposer::hideImagePreview()
{
    if (imagePreview != nullptr)
        imagePreview->hide();
}

void MessageComposer::openFileChooser()
{
    // Opens where the last files came from (in this process), else in the home folder.
    static juce::File lastFolder;
    // lastFolder is static, so every composer in the process shares it. If it is no longer a
    // directory, the chooser starts in the home folder.
    const auto start = lastFolder.isDirectory() ? lastFolder : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    fileChooser = std::make_unique<juce::FileChooser> ("Select files", start, "*.png;*.jpg;*.jpeg;*.webp;*.wav;*.mp3", true);
    // The callback holds its own handle to the alive flag and returns at once if the destructor
    // has cleared it, so it never touches a destroyed composer.
    auto flag = alive;
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                              [this, flag] (const juce::FileChooser& chooser)
                              {
                                  if (! flag->load())
                                      return;
                                  juce::StringArray paths;
                                  for (const auto& f : chooser.getResults())
                                      paths.add (f.getFullPathName());
                                  // A cancelled chooser returns no results, which leaves
                                  // lastFolder unchanged and adds nothing. Otherwise the first
                                  // result's parent folder is remembered.
                                  if (! paths.isEmpty())
                                      lastFolder = juce::File (paths[0]).getParentDirectory();
                                  if (! paths.isEmpty())
                                      hooks.addFiles (paths);
                              });
}
