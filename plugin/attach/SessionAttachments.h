#pragma once

#include "base/RequestEpoch.h"
#include "plugin/attach/Attachment.h"
#include "plugin/attach/AttachmentIntake.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** The files waiting to go with the next message of each conversation of one instance. A mix's
    analysis and upload start as it is added and carry on whether or not a window shows them;
    what a send takes leaves the list, and its upload goes on (the turn refers to the stored
    copy). Deleting the list (with its instance) stops every upload still running.

    Threading: message thread only; upload reports arrive there and are dropped once this object
    is gone (its alive flag). */
class SessionAttachments
{
public:
    using Item = std::shared_ptr<Attachment>;
    using Items = std::vector<Item>;
    using UploadDone = std::function<void (bool ok, const juce::String& storagePath, const juce::String& error)>;

    struct Hooks
    {
        std::function<void (const juce::File& file, const juce::String& format, std::function<void (double)> onProgress,
                            UploadDone onDone, std::shared_ptr<std::atomic<bool>> cancelFlag)> startUpload;
        std::function<Tonehaven::AsyncAudioAnalyzer::Job (const juce::File&)> analyse;
    };

    /** Told when a list gained, lost or moved items, or an item's upload ended. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void attachmentsChanged() = 0;
    };

    explicit SessionAttachments (Hooks hooks);
    ~SessionAttachments();

    /** The conversation's items, oldest first (removed ones are gone from it). */
    const Items& of (const juce::String& conversationId);

    /** An image; file is the copy kept for the conversation, displayName what the user dropped. */
    Item addImage (const juce::String& conversationId, const juce::File& file, const juce::String& displayName);
    /** A mix: its analysis and upload start now. */
    Item addAudio (const juce::String& conversationId, const juce::File& file);

    void remove (Attachment& item);
    /** The message went: its items leave the conversation; their uploads go on. */
    void clearSent (const juce::String& conversationId);
    /** Items waiting under one conversation go to another. */
    void move (const juce::String& from, const juce::String& to);

    int liveCount (const juce::String& conversationId);
    bool anyPendingAnalysis (const juce::String& conversationId);
    bool anyPendingUpload (const juce::String& conversationId);
    AttachmentIntake::Current currentContents (const juce::String& conversationId);

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void changed();

    Hooks hooks;
    std::map<juce::String, Items> byConversation;
    juce::ListenerList<Listener> listeners;
    SharedAliveFlag alive = makeAliveFlag();

    JUCE_DECLARE_NON_COPYABLE (SessionAttachments)
};
