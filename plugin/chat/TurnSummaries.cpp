/*
 * Asks the processor for titles and memory summaries and writes each answer into the conversation
 * store, then calls markDirty. Every callback holds a copy of the alive flag, which the destructor
 * sets false, and checks that its conversation still exists. A memory record is skipped when one
 * with the same hash is stored, checked before asking and again when the summary arrives.
 */
#include "plugin/chat/TurnSummaries.h"

#include "store/MessageKind.h"

#include "plugin/chat/MemoryRecords.h"

namespace
{
    // Scans from the end, so the newest assistant message is returned; nullptr when the
    // conversation has none.
    const ConversationManager::Message* lastAnswerIn (const ConversationManager::Conversation& c)
    {
        for (int i = c.messages.size(); --i >= 0;)
            if (c.messages.getReference (i).role == "assistant")
                return &c.messages.getReference (i);
        return nullptr;
    }
}

TurnSummaries::TurnSummaries (TonehavenAudioProcessor& p, ConversationManager& s, std::function<void()> onChange)
    : processor (p), store (s), markDirty (std::move (onChange))
{
}

TurnSummaries::~TurnSummaries()
{
    alive->store (false);
}

//==============================================================================
void TurnSummaries::addMemoryRecord (const PendingChatRequest& request, bool forImages, const juce::String& structuredMemory)
{
    const auto id = request.conversationId;
    // The hash is captured by value, so the same check can run again in the callback after more
    // messages may have been added.
    auto alreadyKept = [this, id, forImages, hash = forImages ? request.imageHash : request.audioHash]
    {
        const auto& messages = store.getMessageHistory (id);
        return forImages ? MemoryRecords::hasImageMemory (messages, hash) : MemoryRecords::hasAudioMemory (messages, hash);
    };
    if (alreadyKept())
        return;

    auto* conversation = store.getConversation (id);
    const auto* answer = conversation != nullptr ? lastAnswerIn (*conversation) : nullptr;
    // Without a non-empty answer there is nothing to summarise, so no request is made.
    if (answer == nullptr || answer->content.isEmpty())
        return;

    auto onSummary = [this, flag = alive, request, forImages, structuredMemory, alreadyKept] (const juce::String& summary)
    {
        // The alive flag is tested first: alreadyKept and the store calls use this, so they run
        // only while the object exists; the second alreadyKept check stops two overlapping
        // requests from both adding a record.
        if (! flag->load() || summary.isEmpty() || store.findConversationById (request.conversationId) == nullptr || alreadyKept())
            return;
        const auto record = forImages ? imageMemoryRecord (request, summary) : audioMemoryRecord (request, summary, structuredMemory);
        store.addMessage (request.conversationId, "system", record, ConversationManager::Message::Origin::program);
        markDirty();
    };

    if (forImages)
        processor.generateImageMemorySummaryAsync (request.messageText, answer->content, request.imageHash, onSummary);
    else
        processor.generateAudioMemorySummaryAsync (request.messageText, answer->content, request.audioHash,
                                                   request.measurementsPrompt, onSummary);
}

juce::String TurnSummaries::imageMemoryRecord (const PendingChatRequest& request, const juce::String& summary)
{
    MemoryRecords::ImageMemory m;
    m.imageHash = request.imageHash;
    m.createdTime = juce::Time::currentTimeMillis();
    m.userPrompt = request.messageText;
    m.summary = summary;
    m.imagePaths = request.allImagePaths;
    // Every image record is visited, so the timestamp ends as that of the last one in history, or
    // stays at its default when none exists.
    for (auto& message : store.getMessageHistory (request.conversationId))
        if (MessageKind::isImageRecord (MessageKind::of (message)))
            m.imageMessageTimestamp = message.timestamp;
    return MemoryRecords::toRecordText (m);
}

juce::String TurnSummaries::audioMemoryRecord (const PendingChatRequest& request, const juce::String& summary,
                                                    const juce::String& structuredMemory)
{
    MemoryRecords::AudioMemory m;
    m.audioHash = request.audioHash;
    m.createdTime = juce::Time::currentTimeMillis();
    m.audioMessageTimestamp = request.audioMessageTimestamp;
    m.userPrompt = request.messageText;
    m.summary = summary;
    m.audioPath = request.audioPath;
    // Relative or empty paths leave the filename empty.
    m.filename = juce::File::isAbsolutePath (request.audioPath) ? juce::File (request.audioPath).getFileName() : juce::String();
    m.measurementsBlock = request.measurementsPrompt;
    m.measurementsJson = request.measurementsJson;
    m.structuredMemory = structuredMemory;
    return MemoryRecords::toRecordText (m);
}

//==============================================================================
void TurnSummaries::requestTitle (const juce::String& id, const juce::String& context)
{
    auto flag = alive;
    processor.generateTitleAsync (context, [this, flag, id] (const juce::String& title)
    {
        if (! flag->load() || store.findConversationById (id) == nullptr)
            return;
        // An empty title or the default "New Conversation" falls back to the store's own title, so
        // the default never overwrites the conversation.
        if (title.isNotEmpty() && title != "New Conversation")
            store.updateConversationTitle (id, title, true);
        else
            store.applyFallbackTitle (id);
        markDirty();
    });
}

