/*
 * Keeps the waiting attachments of each conversation, keyed by conversation id, and starts an
 * audio item's analysis and upload through the injected hooks. Upload callbacks hold only a weak
 * reference to the item and a copy of the shared alive flag. A report that arrives after the item
 * or this object is gone therefore does nothing. Each change to the lists ends in changed(), which
 * tells listeners.
 */
#include "plugin/attach/SessionAttachments.h"

#include <algorithm>

SessionAttachments::SessionAttachments (Hooks h) : hooks (std::move (h)) {}

SessionAttachments::~SessionAttachments()
{
    // Clearing alive first stops pending callbacks from reaching this object; each item's cancel
    // flag then asks its upload to stop.
    alive->store (false);
    for (auto& [id, items] : byConversation)
        for (auto& item : items)
            item->cancelFlag->store (true);
}

const SessionAttachments::Items& SessionAttachments::of (const juce::String& conversationId)
{
    // operator[] creates an empty list for an unknown id, so a reference can be returned for any
    // id.
    return byConversation[conversationId];
}

SessionAttachments::Item SessionAttachments::addImage (const juce::String& conversationId, const juce::File& file,
                                                       const juce::String& displayName)
{
    auto item = std::make_shared<Attachment> (file);
    item->displayName = displayName;
    // Forced ready whatever the extension, since this path starts no upload.
    item->isReady = true;
    byConversation[conversationId].push_back (item);
    changed();
    return item;
}

SessionAttachments::Item SessionAttachments::addAudio (const juce::String& conversationId, const juce::File& file)
{
    auto item = std::make_shared<Attachment> (file);
    if (hooks.analyse != nullptr)
        item->analyzerJob = hooks.analyse (file);
    item->isUploading = true;
    item->isReady = false;
    byConversation[conversationId].push_back (item);

    if (hooks.startUpload != nullptr)
    {
        // Any extension other than ".mp3" is sent as "wav".
        const auto format = file.getFileExtension().toLowerCase() == ".mp3" ? "mp3" : "wav";
        std::weak_ptr<Attachment> weak (item);
        auto flag = alive;
        hooks.startUpload (file, format,
            [weak, flag] (double fraction)
            {
                if (auto i = weak.lock(); i != nullptr && flag->load())
                    i->setUploadProgress (fraction);
            },
            [this, weak, flag] (bool ok, const juce::String&, const juce::String&)
            {
                // The done callback captures this, so the alive flag is checked before changed()
                // is called.
                if (! flag->load())
                    return;
                if (auto i = weak.lock())
                {
                    i->uploadFinished (ok);
                    changed();
                }
            },
            item->cancelFlag);
    }
    changed();
    return item;
}

void SessionAttachments::remove (Attachment& item)
{
    item.markRemoved();
    for (auto& [id, items] : byConversation)
    {
        // Every conversation is searched, since the item does not record which one holds it.
        const auto it = std::find_if (items.begin(), items.end(), [&] (const Item& i) { return i.get() == &item; });
        if (it != items.end())
        {
            // The caller may hold the item only through this list: it stays alive until it returns.
            const auto keep = *it;
            items.erase (it);
            changed();
            return;
        }
    }
}

void SessionAttachments::clearSent (const juce::String& conversationId)
{
    if (byConversation.erase (conversationId) > 0)
        changed();
}

void SessionAttachments::move (const juce::String& from, const juce::String& to)
{
    if (from == to || from.isEmpty())
        return;
    auto it = byConversation.find (from);
    if (it == byConversation.end())
        return;
    auto moved = std::move (it->second);
    byConversation.erase (it);
    auto& target = byConversation[to];
    // Moved items are appended after any already under the target, keeping oldest first.
    target.insert (target.end(), moved.begin(), moved.end());
    changed();
}

int SessionAttachments::liveCount (const juce::String& conversationId)
{
    int count = 0;
    for (auto& item : of (conversationId))
        count += item->isRemoved ? 0 : 1;
    return count;
}

bool SessionAttachments::anyPendingAnalysis (const juce::String& conversationId)
{
    for (auto& item : of (conversationId))
        if (! item->isRemoved && item->isAnalysing())
            return true;
    return false;
}

bool SessionAttachments::anyPendingUpload (const juce::String& conversationId)
{
    for (auto& item : of (conversationId))
        if (! item->isRemoved && item->isUploading)
            return true;
    return false;
}

AttachmentIntake::Current SessionAttachments::currentContents (const juce::String& conversationId)
{
    AttachmentIntake::Current current;
    for (auto& item : of (conversationId))
    {
        if (item->isRemoved)
            continue;
        current.images += item->kind == Attachment::Kind::Image ? 1 : 0;
        // A live audio item counts whether or not its upload or analysis has finished.
        current.hasAudio = current.hasAudio || item->kind == Attachment::Kind::Audio;
    }
    return current;
}

void SessionAttachments::changed()
{
    listeners.call ([] (Listener& l) { l.attachmentsChanged(); });
}
