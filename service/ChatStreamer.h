#pragma once

#include "service/OpenAIClient.h"

class AudioAttachmentUploader;
class ChatConnectionTracker;
class ChatJobTracker;
class ChatServiceSettings;

/** Streamed chat answers: one pool job per answer that uploads the request's audio file first
    when it has one, connects with retries, reads the event stream and hands its text pieces to a
    delta dispatcher, and ends with exactly one final callback.

    Threading: start on the message thread; the job runs on the shared pool as chat work, so a
    new turn signals it, moves the chat generation on and cancels its connection. Every callback
    is posted to the message thread through the job tracker and dropped once the client has
    shut down. */
class ChatStreamer
{
public:
    struct Callbacks
    {
        OpenAIClient::ChunkCallback onChunk;
        OpenAIClient::CompleteCallback onComplete;
        OpenAIClient::ErrorCallback onError;
        OpenAIClient::ToolCallsCallback onToolCalls;
        OpenAIClient::ModeCallback onMode;
    };

    ChatStreamer (ChatServiceSettings& settings, ChatJobTracker& jobs, ChatConnectionTracker& connections,
                  OpenAIClient::TokenUsageTracker& usage, AudioAttachmentUploader& uploader, AnswerOrigin& answerOrigin);

    /** onChunk and onMode may be called first; then exactly one of onComplete, onToolCalls and
        onError, unless the client shut down or the request was cancelled before it started. */
    void start (const OpenAIClient::ChatRequest& request, Callbacks callbacks);

private:
    class Job;

    ChatServiceSettings& settings;
    ChatJobTracker& jobs;
    ChatConnectionTracker& connections;
    OpenAIClient::TokenUsageTracker& usage;
    AudioAttachmentUploader& uploader;
    AnswerOrigin& answerOrigin;

    JUCE_DECLARE_NON_COPYABLE (ChatStreamer)
};
