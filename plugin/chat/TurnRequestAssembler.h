#pragma once

#include "plugin/chat/AttachmentRecovery.h"
#include "plugin/chat/PendingChatRequest.h"

/** Builds the request of one turn from what the window stored: the text actually sent, the
    files it carries or recovers, the measurements, the system turns and the history window.
    Also the arguments of a dispatch, which differ when an answer is continued.

    Threading: pure functions; used on the message thread. */
namespace TurnRequestAssembler
{
    using Message = ConversationManager::Message;
    using History = juce::Array<std::pair<juce::String, juce::String>>;

    /** Sent when a mix's analysis did not finish within the wait. */
    extern const char* const measurementsUnavailable;

    constexpr const char* imagesOnlyText = "Analyze the attached image(s).";
    constexpr const char* audioOnlyText = "Please analyze this audio mix and provide detailed mixing feedback.";

    /** What the window stored for the turn. */
    struct Turn
    {
        juce::String conversationId;
        /** The typed text; may be empty when files are attached. */
        juce::String typedText;
        juce::StringArray imagePaths;
        juce::String audioPath;
        juce::int64 audioMessageTimestamp = 0;
        /** Index of the turn's first stored message: history is taken from before it. */
        int firstTurnMessageIndex = 0;
    };

    /** The message sent for the turn: the typed text, or the fixed request for attachments. */
    juce::String messageTextFor (const Turn& turn);

    /** The request of a turn. measurementsPrompt / measurementsJson belong to the turn's own or
        re-attached mix (empty without one). */
    PendingChatRequest assemble (const Turn& turn, const juce::Array<Message>& messages,
                                 const AttachmentRecovery::Plan& recovery,
                                 const juce::String& measurementsPrompt, const juce::String& measurementsJson,
                                 const juce::String& imageHash, const juce::String& audioHash);

    /** What streamChatRequest receives for a request. */
    struct Dispatch
    {
        juce::String messageText;
        History history;
        juce::StringArray imagePaths, audioPaths;
        juce::String measurementsPrompt;
    };

    /** A continuation sends the fixed continuation prompt after the turn and the partial answer,
        without files or measurements; anything else is sent as assembled. */
    Dispatch dispatchFor (const PendingChatRequest& request);
}
