#pragma once

#include "store/ConversationManager.h"

#include <juce_core/juce_core.h>

#include <optional>

/** The hidden "system" records that let later questions about an image or a mix be answered
    without sending the file again: messages of the kinds MessageKind::imageMemory and
    audioMemory, a JSON object each. Only records the program wrote are read back.

    Threading: pure functions. */
namespace MemoryRecords
{
    using Message = ConversationManager::Message;

    /** How far back from the newest message records are looked for. */
    constexpr int lookBackMessages = 301;

    struct ImageMemory
    {
        juce::String imageHash;
        juce::int64 createdTime = 0;
        juce::int64 imageMessageTimestamp = 0;
        juce::String userPrompt, summary;
        juce::StringArray imagePaths;
    };

    struct AudioMemory
    {
        juce::String audioHash;
        juce::int64 createdTime = 0;
        juce::int64 audioMessageTimestamp = 0;
        juce::String userPrompt, summary, audioPath, filename, measurementsBlock;
        /** The measurement record's JSON text; stored parsed. */
        juce::String measurementsJson;
        juce::String structuredMemory;
    };

    juce::String toRecordText (const ImageMemory& memory);
    juce::String toRecordText (const AudioMemory& memory);

    /** The newest record among the last lookBackMessages messages, if any. */
    std::optional<ImageMemory> newestImageMemory (const juce::Array<Message>& messages);
    std::optional<AudioMemory> newestAudioMemory (const juce::Array<Message>& messages);

    /** True when a record for this hash is already kept (a second answer about the same files
        must not add another). */
    bool hasImageMemory (const juce::Array<Message>& messages, const juce::String& imageHash);
    bool hasAudioMemory (const juce::Array<Message>& messages, const juce::String& audioHash);

    /** Hex MD5 of a file's bytes; empty when it cannot be read. */
    juce::String fileMd5 (const juce::File& file);
    /** Hex MD5 of the concatenated "<hex MD5 of file>\n" of every image that exists. */
    juce::String imageSetHash (const juce::StringArray& paths);
}
