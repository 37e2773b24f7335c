#pragma once

#include <juce_core/juce_core.h>

#include <utility>

/** The chat window's record of one request, kept as the last one sent so that it can be sent
    again (automatic retry, the Retry chip, regenerate) or continued after a dropped stream. */
struct PendingChatRequest
{
    /** The conversation the answer belongs to. */
    juce::String conversationId;
    /** The text sent as the user's turn. */
    juce::String messageText;
    /** Earlier turns as (role, content), oldest first; system turns of this request first. */
    juce::Array<std::pair<juce::String, juce::String>> history;
    /** Images sent with this turn (at most 4). */
    juce::StringArray imagePaths;
    juce::StringArray audioPaths;
    /** The turn carries new image attachments. */
    bool hasImages = false;
    /** Hex MD5 over "<hex MD5 of each existing image>\n". */
    juce::String imageHash;
    /** Every image attached to this turn. */
    juce::StringArray allImagePaths;
    /** The turn carries an audio attachment. */
    bool hasAudio = false;
    juce::String audioHash;
    juce::String audioPath;
    /** Timestamp of the stored "audio://" message. */
    juce::int64 audioMessageTimestamp = 0;
    /** The measurement prompt block, or the "unavailable" text. */
    juce::String measurementsPrompt;
    juce::String measurementsJson;
    /** The answer text already received, when continuing a cut-off answer. */
    juce::String partialResponse;
    bool isContinuation = false;
};
