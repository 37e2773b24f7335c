#pragma once

#include "service/ChatWorkKind.h"
#include "service/OpenAIClient.h"

class ChatConnectionTracker;
class ChatJobTracker;
class ChatServiceSettings;

/** Plain (non-streamed) chat requests: the blocking request with its retries, token refresh and
    cancellation, the pool job that runs it for the asynchronous form, and the listeners told of
    every successful asynchronous reply. Also the retry timing the streamed requests share.

    Threading: sendAsync and the listener list on the message thread; perform and send on a
    worker. A job reads its generation when it starts and stops as soon as the counter moves on;
    its result is posted to the message thread through the job tracker, so it is dropped once
    the client has shut down. */
class ChatRequestTransport
{
public:
    using ChatRequest = OpenAIClient::ChatRequest;
    using ChatResponse = OpenAIClient::ChatResponse;
    using CancelScope = OpenAIClient::CancelScope;

    ChatRequestTransport (ChatServiceSettings& settings, ChatJobTracker& jobs, ChatConnectionTracker& connections,
                          OpenAIClient::TokenUsageTracker& usage, AnswerOrigin& answerOrigin);

    /** Blocking; "Not authenticated" without stored credentials. */
    ChatResponse send (const ChatRequest& request);

    /** Queues the request; the callback and then the listeners are called on the message thread. */
    void sendAsync (const ChatRequest& request, OpenAIClient::ResponseCallback callback, CancelScope scope);

    ChatResponse perform (const ChatRequest& request, std::uint64_t generation, CancelScope scope);

    void addListener (OpenAIClient::Listener* listener);
    void removeListener (OpenAIClient::Listener* listener);

    static ChatWorkKind kindOf (CancelScope scope) noexcept;

    /** False for statuses a second try cannot change (4xx other than 401, 403, 408 and 429). */
    static bool isRetryableStatus (int status) noexcept;
    /** The pause before the next try: the service's Retry-After (whole seconds, up to 30) on 429
        and 503, the doubling back-off otherwise. */
    static int retryDelayMs (int status, const juce::String& retryAfter, int backOffMs);
    /** Sleeps delayMs in short slices; false as soon as stillCurrent() turns false. */
    static bool waitInSlices (int delayMs, const std::function<bool()>& stillCurrent);

private:
    class Job;

    void notifyListeners (const juce::String& replyText);

    ChatServiceSettings& settings;
    ChatJobTracker& jobs;
    ChatConnectionTracker& connections;
    OpenAIClient::TokenUsageTracker& usage;
    AnswerOrigin& answerOrigin;
    juce::ListenerList<OpenAIClient::Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (ChatRequestTransport)
};
