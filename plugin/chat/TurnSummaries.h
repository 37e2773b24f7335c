#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/chat/PendingChatRequest.h"
#include "store/ConversationManager.h"

#include <functional>

/** What is asked of the service about a conversation after an answer: its title, and the hidden
    summaries of the images or the mix a turn carried, kept as memory records.

    Threading: message thread only. Answers arrive there; each checks this object's alive flag
    and that its conversation still exists. */
class TurnSummaries
{
public:
    TurnSummaries (TonehavenAudioProcessor& processor, ConversationManager& store, std::function<void()> markDirty);
    ~TurnSummaries();

    /** Asks for a title; an empty answer or the default title applies the local fallback. */
    void requestTitle (const juce::String& id, const juce::String& context);

    /** Asks for the hidden summary of the turn's images or mix and keeps it as a record, unless
        one for the same files is kept already. */
    void addMemoryRecord (const PendingChatRequest& request, bool forImages, const juce::String& structuredMemory);

private:
    juce::String imageMemoryRecord (const PendingChatRequest& request, const juce::String& summary);
    juce::String audioMemoryRecord (const PendingChatRequest& request, const juce::String& summary,
                                    const juce::String& structuredMemory);

    TonehavenAudioProcessor& processor;
    ConversationManager& store;
    std::function<void()> markDirty;
    SharedAliveFlag alive = makeAliveFlag();

    JUCE_DECLARE_NON_COPYABLE (TurnSummaries)
};
