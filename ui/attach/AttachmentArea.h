#pragma once

#include "base/RequestEpoch.h"
#include "plugin/attach/AttachmentIntake.h"
#include "plugin/attach/SessionAttachments.h"
#include "ui/attach/HorizontalScrollViewport.h"
#include "ui/attach/UploadItemComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

/** The strip above the input bar that shows the current conversation's attachments as chips:
    takes dropped or chosen files through AttachmentIntake into the session's attachments (which
    start each mix's analysis and upload at once, and keep them while the window is closed),
    keeps one chip per attachment, lays the chips out and removes them.

    It reaches the rest of the window only through its hooks. Threading: message thread only. */
class AttachmentArea : private SessionAttachments::Listener
{
public:
    using Chips = juce::OwnedArray<UploadItemComponent>;
    using UploadDone = std::function<void (bool ok, const juce::String& storagePath, const juce::String& error)>;

    struct Hooks
    {
        std::function<bool()> hasAudioConsent;
        /** The conversation new chips belong to; made (and shown) when there is none. */
        std::function<juce::String()> conversationForNewChips;
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
        std::function<void (const juce::Image&)> showPreview;
        /** Chips came, went, or finished analysing or uploading. */
        std::function<void()> chipsChanged;
        std::function<float()> scale;
        AttachmentIntake::DurationProbe durationOf = AttachmentIntake::readDuration;
        std::function<juce::File (const juce::File&)> cacheImage;
    };

    /** The strip is built inside host, which the window places; attachments outlives it. */
    AttachmentArea (juce::Component& host, SessionAttachments& attachments, Hooks hooks);
    ~AttachmentArea() override;

    /** Steps after the drop overlay is gone: consent, mixing, checks, chips, the dialog. */
    void addFiles (const juce::StringArray& paths);

    /** One chip per attachment of the conversation, in order. */
    Chips& getUploadsForConversation (const juce::String& id);
    /** Shows this conversation's chips (none for an empty id). */
    void showUploadsForConversation (const juce::String& id);
    void layoutUploadChips();
    void removeUploadChip (UploadItemComponent& chip);
    /** The message went: its chips leave the strip and the conversation. Their uploads go on,
        since the turn refers to the stored copy. */
    void clearSentChips (const juce::String& id);
    /** Moves the chips waiting under one conversation to another. */
    void moveChips (const juce::String& from, const juce::String& to);

    /** Chips not removed. */
    int liveChipCount (const juce::String& id);
    bool anyAudioChipPendingAnalysis (const juce::String& id);
    bool anyChipPendingUpload (const juce::String& id);
    void repaintChips();

    const juce::String& getShownConversationId() const noexcept { return shownId; }
    juce::Component& getChipsContainer() noexcept { return container; }

private:
    void attachmentsChanged() override;
    UploadItemComponent* makeChip (const SessionAttachments::Item& item);
    /** Deletes a chip once the call that may be running inside it has returned. */
    static void retire (std::unique_ptr<UploadItemComponent> chip);
    void changed();

    juce::Component& host;
    SessionAttachments& model;
    Hooks hooks;
    HorizontalScrollViewport viewport;
    juce::Component container;
    std::map<juce::String, std::unique_ptr<Chips>> uploadsByConversation;
    juce::String shownId;
    SharedAliveFlag alive = makeAliveFlag();
};
