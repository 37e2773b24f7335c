#pragma once

#include "plugin/chat/MemoryRecords.h"

#include <juce_core/juce_core.h>

#include <optional>

/** Follow-up questions about an earlier attachment. When a turn carries no new files, the
    conversation's memory records and attachment messages decide whether the earlier images or
    mix are sent again, which notes the model gets, and which remembered summaries go with the
    request as system turns.

    Threading: pure functions (they look at files on disk); used on the message thread. */
namespace AttachmentRecovery
{
    using Message = ConversationManager::Message;
    using History = juce::Array<std::pair<juce::String, juce::String>>;

    constexpr int maxImages = 4;

    // Tests on the lower-cased message text.
    bool refersToImage (const juce::String& lowerText);
    bool needsPixelDetail (const juce::String& lowerText);
    bool namesOneImage (const juce::String& lowerText);
    bool refersToAudio (const juce::String& lowerText);

    struct Plan
    {
        std::optional<MemoryRecords::ImageMemory> imageMemory;
        std::optional<MemoryRecords::AudioMemory> audioMemory;
        /** Earlier images to send again with this turn. */
        juce::StringArray reattachedImages;
        /** An earlier mix to send (and measure) again; empty when none. */
        juce::String reattachedAudio;
        /** What the model is told when the file it is asked about is gone. */
        juce::String note;
    };

    /** What to recover for a turn. withNewImages / withNewAudio: the turn carries files of its
        own; then nothing is re-attached and only the other kind's memory is used. */
    Plan plan (const juce::String& messageText, const juce::Array<Message>& messages,
               bool withNewImages, bool withNewAudio);

    /** The ("system", text) turns placed before the history, in order. */
    History systemTurns (const Plan& plan, bool withNewImages);

    /** The measurement text sent when a re-attached mix could not be measured in time. */
    extern const char* const reattachedAudioUnavailable;
}
