#pragma once

#include "base/RequestEpoch.h"
#include "ui/attach/AttachmentArea.h"
#include "ui/attach/UploadItemComponent.h"
#include "ui/editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ChatInputEditor;
class DropOverlay;
class IconButton;
class IconCache;
class ImagePreviewOverlay;
class InputBarController;
class ListenButton;
class ListenController;
class SendButtonComponent;
class TonehavenAudioProcessor;

/** The input bar under the chat panel and what hangs off it: the attach and Listen controls, the
    message field with its placeholder, the send (or stop) button, the chips of attached files per
    conversation, the file chooser and the picture preview. Its widgets are children of the
    window; what a conversation is, and sending or stopping a request, are the owner's (Hooks).

    Threading: message thread only; the file chooser's answer is dropped once the composer is gone
    (an alive flag), uploads and captures report through AttachmentArea and ListenController. */
class MessageComposer final : private juce::Button::Listener
{
public:
    struct Hooks
    {
        std::function<juce::String()> currentConversationId;
        /** The conversation new chips belong to (made or brought up when needed). */
        std::function<juce::String()> conversationForNewChips;
        std::function<bool()> isShrunk, isChatPanelActive, isGenerating, isEditingMessage;
        std::function<void()> send, cancel, leaveEditMode;
        /** The field grew or shrank: the window's full-size overlays go back on top. */
        std::function<void()> relayoutOverlays;
        std::function<juce::Viewport*()> chatViewport;
        std::function<float()> scale;
        std::function<bool()> hasAudioConsent;
        /** Files picked or recorded, to attach as if dropped on the window. */
        std::function<void (const juce::StringArray& paths)> addFiles;
    };

    /** Adds the input bar, the send button and the chips area to window (which also shows the
        dialogs); window, icons and processor must outlive the composer. */
    MessageComposer (juce::Component& window, IconCache& icons, TonehavenAudioProcessor& processor, Hooks hooks);
    ~MessageComposer() override;

    /** Adds the drop overlay and the Listen chip to the window; made after the chat view, they
        sit on top of the chat panel. */
    void addOverlays();
    /** Closes what belongs to the window only: the chooser, the Listen control, the chips. */
    void stopWork();

    void layout (const EditorLayout::Frame& frame);
    void placePreview (juce::Rectangle<int> windowArea);
    /** Re-reads the palette; the field's colours come from the window's look-and-feel, which
        must be refreshed first. */
    void applyTheme();
    void setVisible (bool shouldBeVisible);

    /** Enabled while a request runs (it stops it); otherwise when there is text or a chip and
        nothing is still analysing or uploading. */
    void updateSendButtonEnabledState();
    void showUploadsForConversation (const juce::String& id);
    /** Shows the drop overlay over area (the chat panel), refreshing its blurred backdrop. */
    void showDropOverlay (juce::Rectangle<int> area);
    void hideDropOverlay();
    /** After a theme switch: the drop overlay's picture and the chips. */
    void themeChanged();
    void showImagePreview (const juce::Image& image);
    void hideImagePreview();
    void openFileChooser();

    ChatInputEditor& getMessageInput() noexcept           { return *messageInput; }
    InputBarController& getInputBarController() noexcept { return *inputController; }
    juce::Label& getPlaceholderLabel() noexcept           { return placeholderLabel; }
    IconButton& getAttachButton() noexcept                { return *attachButton; }
    SendButtonComponent& getSendButton() noexcept         { return *sendButton; }
    AttachmentArea& getAttachments() noexcept             { return *attachments; }
    DropOverlay& getDropOverlay() noexcept                { return *dropOverlay; }
    ImagePreviewOverlay* getImagePreview() noexcept       { return imagePreview.get(); }
    juce::FileChooser* getActiveFileChooser() noexcept    { return fileChooser.get(); }
    ListenButton& getListenButton() noexcept              { return *listenButton; }
    ListenController& getListen() noexcept                { return *listen; }

private:
    void buttonClicked (juce::Button* button) override;
    void showMessage (const juce::String& title, const juce::String& text);
    AttachmentArea::Hooks makeAttachmentHooks();

    juce::Component& window;
    TonehavenAudioProcessor& processor;
    Hooks hooks;

    juce::Component inputBar;
    std::unique_ptr<IconButton> attachButton;
    std::unique_ptr<ChatInputEditor> messageInput;
    juce::Label placeholderLabel;
    std::unique_ptr<InputBarController> inputController;
    std::unique_ptr<SendButtonComponent> sendButton;
    juce::Component chipsArea;
    std::unique_ptr<AttachmentArea> attachments;
    std::unique_ptr<DropOverlay> dropOverlay;
    std::unique_ptr<ImagePreviewOverlay> imagePreview;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<ListenButton> listenButton;
    std::unique_ptr<ListenController> listen;

    SharedAliveFlag alive = makeAliveFlag();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageComposer)
};
