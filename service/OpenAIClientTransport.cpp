/*
 * Sends chat requests to the chat endpoint over HttpConnection, either synchronously or as
 * ChatRequestJob instances on a shared pool, with retries, back-off and one forced token refresh
 * per request. Cancellation rests on two generation counters, chat and background. Each request
 * snapshots its counter, and cancelRequests or beginShutdown bump it, signal the listed jobs and
 * cancel the listed connections. Jobs and streams sit in per-scope lists under jobLock and
 * streamLock. The alive flag gates every callback posted to the message thread, and the destructor
 * waits for outstanding jobs before clearing the lists.
 */
#include "service/OpenAIClient.h"

#include "base/Utf8Text.h"
#include "service/ClientVersionHooks.h"
#include "service/HttpConnection.h"
#include "service/ServiceEndpoints.h"

#include <juce_events/juce_events.h>

/** A plain (non-streamed) request on the shared pool. */
class OpenAIClient::ChatRequestJob final : public juce::ThreadPoolJob
{
public:
    // The request is held by value, so the caller's ChatRequest may go away once the job is
    // submitted.
    ChatRequestJob (OpenAIClient& client, const ChatRequest& r, ResponseCallback cb, CancelScope s)
        : juce::ThreadPoolJob ("OpenAIClient::ChatRequestJob"), owner (client), request (r),
          callback (std::move (cb)), scope (s)
    {
    }

    JobStatus runJob() override
    {
        // Cancelled while still queued: the request would be silenced anyway, so it is not sent.
        if (! shouldExit())
        {
            // activeRequests covers only the span in which the request runs, not its time in the
            // queue.
            owner.activeRequests.fetch_add (1);
            // The snapshot is taken when the job starts; any later cancelRequests or beginShutdown
            // bumps the counter and makes performChatRequestWithRetries return a Cancelled
            // response.
            const auto generation = owner.generationFor (scope).load();
            auto response = owner.performChatRequestWithRetries (request, generation, scope);
            owner.activeRequests.fetch_sub (1);

            // A job told to stop during the request posts nothing, so neither its callback nor the
            // listeners hear of it.
            if (! shouldExit())
            {
                // The callback and response are copied into the lambda. It runs on the message
                // thread only if the client is still alive, and listeners hear only successful
                // replies.
                owner.postIfAlive ([client = &owner, cb = callback, response]
                {
                    if (cb != nullptr)
                        cb (response);
                    if (response.success)
                        client->notifyListeners (response.content);
                });
            }
        }

        // Once the job has taken itself off the lists under jobLock, no other thread can signal it
        // through them.
        owner.releaseJob (this);
        return jobHasFinished;
    }

private:
    OpenAIClient& owner;
    const ChatRequest request;
    const ResponseCallback callback;
    const CancelScope scope;
};

//==============================================================================
OpenAIClient::OpenAIClient()
    : chatEndpoint (ServiceEndpoints::join (ServiceEndpoints::webOrigin(), ServiceEndpoints::chatPath)),
      uploadUrlEndpoint (ServiceEndpoints::join (ServiceEndpoints::webOrigin(), ServiceEndpoints::uploadUrlPath)),
      serviceOrigin (ServiceEndpoints::webOrigin().trimCharactersAtEnd ("/"))
{
}

OpenAIClient::~OpenAIClient()
{
    // beginShutdown comes first, so every running request sees its generation change. The loop
    // then cancels any connections listed since the last pass until the group has no outstanding
    // jobs.
    beginShutdown();

    // Runs on the clean-up pool: waiting here is what keeps the host's thread free.
    while (jobGroup->getOutstandingJobCount() > 0)
    {
        cancelTrackedInputStreams();
        jobGroup->waitFor (2000);
    }

    {
        // The lists are cleared only after every job has finished.
        std::lock_guard<std::mutex> l (jobLock);
        chatJobs.clear();
        uploadJobs.clear();
        backgroundJobs.clear();
    }
    std::lock_guard<std::mutex> l (streamLock);
    chatStreams.clear();
    uploadStreams.clear();
    backgroundStreams.clear();
}

//==============================================================================
OpenAIClient::TransportSettings OpenAIClient::readSettings() const
{
    // Returns a copy under stateLock, so one request works with one consistent set of values even
    // if a setter runs meanwhile.
    std::lock_guard<std::mutex> l (stateLock);
    return settings;
}

void OpenAIClient::setRetryPolicy (int maxRetries, int retryBaseDelayMs)
{
    std::lock_guard<std::mutex> l (stateLock);
    // Negative values clamp to 0; maxRetries 0 means a single attempt with no retry.
    settings.maxRetries = juce::jmax (0, maxRetries);
    settings.retryBaseDelayMs = juce::jmax (0, retryBaseDelayMs);
}

void OpenAIClient::setConnectionTimeoutMs (int timeoutMs)
{
    std::lock_guard<std::mutex> l (stateLock);
    settings.connectionTimeoutMs = juce::jmax (0, timeoutMs);
}

void OpenAIClient::setStreamReadChunkBytes (int bytes)
{
    std::lock_guard<std::mutex> l (stateLock);
    settings.streamReadChunkBytes = juce::jmax (1, bytes);
}

std::atomic<std::uint64_t>& OpenAIClient::generationFor (CancelScope scope) noexcept
{
    // Every scope other than Background shares the chat counter, so cancelRequests ends those
    // requests too.
    return scope == CancelScope::Background ? backgroundGeneration : chatGeneration;
}

juce::Array<juce::ThreadPoolJob*>& OpenAIClient::jobsFor (CancelScope scope) noexcept
{
    return scope == CancelScope::Background ? backgroundJobs : chatJobs;
}

juce::String OpenAIClient::askForcedRefreshToken() const
{
    // The provider is copied under stateLock and called after the lock is released, so a slow
    // provider does not hold stateLock.
    TokenProvider provider;
    {
        std::lock_guard<std::mutex> l (stateLock);
        provider = forcedRefreshTokenProvider;
    }
    return provider != nullptr ? provider() : juce::String();
}

bool OpenAIClient::isRetryableStatus (int status) noexcept
{
    // Retryable means anything outside 4xx, plus 401, 403, 408 and 429. For example 404 returns
    // false and ends the retry loop at once, while 408 and 503 are retried.
    return status < 400 || status > 499 || status == 401 || status == 403 || status == 408 || status == 429;
}

int OpenAIClient::retryDelayMs (int status, const juce::String& retryAfter, int backOffMs)
{
    // Retry-After is honoured only for 429 and 503, and only as a whole number of at most 30
    // seconds: "5" gives 5000 ms, while "45", "120" or a date falls back to backOffMs.
    const auto seconds = retryAfter.trim();
    if ((status == 429 || status == 503) && seconds.isNotEmpty() && seconds.containsOnly ("0123456789") && seconds.length() <= 2
        && seconds.getIntValue() <= 30)
        return seconds.getIntValue() * 1000;
    return backOffMs;
}

bool OpenAIClient::waitInSlices (int delayMs, const std::function<bool()>& stillCurrent)
{
    // Checks stillCurrent before each slice, so a cancel ends the wait within about 50 ms.
    // Example: 120 ms sleeps 50, 50 and 20, then returns true; false means the request stopped
    // being current.
    constexpr int sliceMs = 50;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + delayMs;

    for (;;)
    {
        if (! stillCurrent())
            return false;

        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            return true;

        juce::Thread::sleep ((int) juce::jmin ((double) sliceMs, left));
    }
}

void OpenAIClient::postIfAlive (std::function<void()> fn) const
{
    // The flag is checked when the lambda runs on the message thread, so anything posted before
    // beginShutdown cleared it is dropped.
    juce::MessageManager::callAsync ([flag = alive, fn = std::move (fn)]
    {
        if (flag->load())
            fn();
    });
}

void OpenAIClient::addListener (Listener* listener)     { listeners.add (listener); }
void OpenAIClient::removeListener (Listener* listener)  { listeners.remove (listener); }

void OpenAIClient::notifyListeners (const juce::String& replyText)
{
    listeners.call ([&replyText] (Listener& l) { l.chatReplyReceived (replyText); });
}

//==============================================================================
bool OpenAIClient::submitListedJob (juce::ThreadPoolJob* job, juce::Array<juce::ThreadPoolJob*>& list)
{
    // Held across submit: a job the pool refuses is deleted inside it, and no other thread may
    // signal the job through the list in between.
    std::lock_guard<std::mutex> l (jobLock);
    list.add (job);
    // On refusal the job comes off the list again before the lock is released, so no other thread
    // ever sees it listed.
    if (SharedWorkerServices::submit (job, jobGroup))
        return true;

    list.removeFirstMatchingValue (job);
    return false;
}

void OpenAIClient::releaseJob (juce::ThreadPoolJob* job)
{
    std::lock_guard<std::mutex> l (jobLock);
    // All three lists are searched, so the caller need not know which list holds the job.
    chatJobs.removeAllInstancesOf (job);
    uploadJobs.removeAllInstancesOf (job);
    backgroundJobs.removeAllInstancesOf (job);
}

int OpenAIClient::getListedJobCount() const
{
    std::lock_guard<std::mutex> l (jobLock);
    return chatJobs.size() + uploadJobs.size() + backgroundJobs.size();
}

//==============================================================================
void OpenAIClient::trackStream (juce::InputStream* stream, juce::Array<juce::InputStream*>& list)
{
    // Only HttpConnection streams are listed, which is what lets the cancel functions below cast
    // every entry without a check.
    if (dynamic_cast<HttpConnection*> (stream) == nullptr)
        return;

    std::lock_guard<std::mutex> l (streamLock);
    list.addIfNotAlreadyThere (stream);
}

void OpenAIClient::registerInputStream (juce::InputStream* stream)           { trackStream (stream, chatStreams); }
void OpenAIClient::registerUploadInputStream (juce::InputStream* stream)     { trackStream (stream, uploadStreams); }
void OpenAIClient::registerBackgroundInputStream (juce::InputStream* stream) { trackStream (stream, backgroundStreams); }

void OpenAIClient::cancelChatInputStreams()
{
    // Cancelled under the lock: a listed connection cannot be deleted while this runs.
    std::lock_guard<std::mutex> l (streamLock);
    // Only chat-scope connections are cancelled; upload and background connections keep running.
    for (auto* s : chatStreams)
        static_cast<HttpConnection*> (s)->cancel();
}

void OpenAIClient::cancelTrackedInputStreams()
{
    std::lock_guard<std::mutex> l (streamLock);
    for (auto* list : { &chatStreams, &uploadStreams, &backgroundStreams })
        for (auto* s : *list)
            static_cast<HttpConnection*> (s)->cancel();
}

void OpenAIClient::shutdownTrackedInputStream (std::unique_ptr<juce::InputStream>& stream)
{
    if (stream == nullptr)
        return;

    {
        // The stream leaves the lists under streamLock before it is cancelled and deleted, so the
        // cancel functions, which hold the same lock, never touch a freed connection.
        std::lock_guard<std::mutex> l (streamLock);
        chatStreams.removeAllInstancesOf (stream.get());
        uploadStreams.removeAllInstancesOf (stream.get());
        backgroundStreams.removeAllInstancesOf (stream.get());
    }

    if (auto* connection = dynamic_cast<HttpConnection*> (stream.get()))
        connection->cancel();
    stream.reset();
}

//==============================================================================
void OpenAIClient::cancelRequests()
{
    // Bumping the chat counter reaches every chat request, including synchronous sendChatRequest
    // calls that have no job to signal.
    chatGeneration.fetch_add (1);

    // Jobs are signalled before their connections are cancelled, so that a job woken by its
    // aborted connection always knows it was told to stop.
    {
        std::lock_guard<std::mutex> l (jobLock);
        for (auto* job : chatJobs)
            job->signalJobShouldExit();
        // After the clear, a job signalled here finds nothing to remove in its own releaseJob.
        chatJobs.clear();
    }

    cancelChatInputStreams();
}

void OpenAIClient::beginShutdown()
{
    // Clearing alive comes first, so no callback already queued or posted later runs. Bumping both
    // counters then makes every request in either scope fail its next isCurrent check.
    alive->store (false);
    chatGeneration.fetch_add (1);
    backgroundGeneration.fetch_add (1);
    jobGroup->closeAndCancel();
    cancelTrackedInputStreams();

    std::lock_guard<std::mutex> l (jobLock);
    for (auto* list : { &chatJobs, &uploadJobs, &backgroundJobs })
    {
        for (auto* job : *list)
            job->signalJobShouldExit();
        list->clear();
    }
}

//==============================================================================
juce::String OpenAIClient::friendlyHttpErrorMessage (int status)
{
    // performChatRequestWithRetries reports a failed connect as status 0. Every real HTTP status
    // gets its number appended, as in "... (503)".
    if (status == 0)
        return "Couldn't reach Tonehaven. Please check your internet connection and try again.";
    if (status < 0)
        return "Couldn't reach Tonehaven. Please try again in a moment.";

    juce::String text;
    if (status == 401 || status == 403)
        text = "Your session has expired. Please sign in again.";
    else if (status == 429)
        text = "Tonehaven is busy right now. Please wait a moment and try again.";
    else if (status == 426)
        text = "A new version of Tonehaven is required. Please update to continue.";
    else if (status >= 500 && status <= 599)
        text = "Tonehaven is having trouble right now. Please try again in a moment.";
    else
        text = "Couldn't reach Tonehaven. Please try again in a moment.";

    return text + " (" + juce::String (status) + ")";
}

OpenAIClient::ChatResponse OpenAIClient::makeNetworkErrorResponse (const juce::String& message, int errorCode)
{
    ChatResponse r;
    r.success = false;
    r.error = message;
    r.errorCode = errorCode;
    return r;
}

//==============================================================================
OpenAIClient::ChatResponse OpenAIClient::sendChatRequest (const ChatRequest& request)
{
    // Runs on the caller's thread and blocks until done. Its connection is still listed under the
    // chat scope, so cancelRequests or the destructor can abort it.
    if (getUserAccessToken().isEmpty() && getApiKey().isEmpty())
        return makeNetworkErrorResponse ("Not authenticated", ChatResponse::AuthError);

    return performChatRequestWithRetries (request, chatGeneration.load(), CancelScope::Chat);
}

void OpenAIClient::sendChatRequestAsync (const ChatRequest& request, ResponseCallback callback, CancelScope scope)
{
    // Even this immediate failure goes through postIfAlive, so the callback always runs later on
    // the message thread, never inside this call.
    if (getUserAccessToken().isEmpty() && getApiKey().isEmpty())
    {
        auto response = makeNetworkErrorResponse ("Not authenticated", ChatResponse::AuthError);
        postIfAlive ([callback, response] { if (callback != nullptr) callback (response); });
        return;
    }

    // The job is filed in its scope's list, where cancelRequests (for non-background scopes) or
    // beginShutdown can signal it.
    submitListedJob (new ChatRequestJob (*this, request, std::move (callback), scope), jobsFor (scope));
}

OpenAIClient::ChatResponse OpenAIClient::performChatRequestWithRetries (const ChatRequest& request,
                                                                      std::uint64_t generation, CancelScope scope)
{
    // Tokens and chats never travel in clear text, whatever address the process was given.
    if (! ServiceEndpoints::isSecureAddress (chatEndpoint))
        return makeNetworkErrorResponse (ServiceEndpoints::insecureAddressError (serviceOrigin), ChatResponse::NetworkError);

    // The body is serialised once and the settings read once, so every retry sends the same bytes
    // under the same policy.
    const auto body = serialiseBody (request.toVar());
    const auto config = readSettings();
    auto& counter = generationFor (scope);
    const std::function<bool()> isCurrent = [&counter, generation] { return counter.load() == generation; };
    const auto cancelled = [] { return makeNetworkErrorResponse ("Request canceled", ChatResponse::Cancelled); };

    auto last = makeNetworkErrorResponse ({}, ChatResponse::NetworkError);
    bool refreshTried = false;

    // Attempts run from 0 to maxRetries inclusive, so maxRetries 2 allows three sends. attempt
    // advances only at the bottom, which lets a token refresh repeat an attempt without using one
    // up.
    for (int attempt = 0; attempt <= config.maxRetries;)
    {
        if (! isCurrent())
            return cancelled();

        HttpConnection::Options options;
        options.headers = makeHeaders (request, false);
        options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        options.timeoutMs = config.connectionTimeoutMs;

        // The stream owns the connection, so the raw pointer is valid only until the stream is
        // reset.
        auto* connection = new HttpConnection (chatEndpoint, std::move (options));
        std::unique_ptr<juce::InputStream> stream (connection);
        trackStream (connection, scope == CancelScope::Background ? backgroundStreams : chatStreams);

        // A cancel that came before the connection was listed could not reach it.
        const bool connected = isCurrent() && connection->connect();
        // A failed connect reads as status 0, which is handled below as a retryable network error.
        const int status = connected ? connection->getStatusCode() : 0;

        if (! isCurrent())
        {
            shutdownTrackedInputStream (stream);
            return cancelled();
        }

        if (status == 200)
        {
            // The whole body is read before the stream is released, and it is parsed only if the
            // request is still current afterwards.
            auto text = Utf8Text::readAll (*stream);
            shutdownTrackedInputStream (stream);
            return isCurrent() ? interpretReplyBody (text) : cancelled();
        }

        if (status == 401 || status == 403)
        {
            shutdownTrackedInputStream (stream);
            // Only one refresh is tried per request; a second 401 or 403, or an empty token from
            // the provider, ends the request with AuthError.
            if (! refreshTried && isCurrent())
            {
                refreshTried = true;
                auto token = askForcedRefreshToken();
                if (token.isNotEmpty())
                {
                    setUserAccessToken (token);
                    continue; // the same attempt again: a refresh costs no attempt
                }
            }
            return makeNetworkErrorResponse (friendlyHttpErrorMessage (status), ChatResponse::AuthError);
        }

        if (status == 426)
        {
            auto text = Utf8Text::readAll (*stream);
            shutdownTrackedInputStream (stream);
            // The 426 body goes to the version hook before the error is returned, and no retry
            // follows.
            ClientVersionHooks::upgradeRequired (text);
            return makeNetworkErrorResponse (friendlyHttpErrorMessage (426), ChatResponse::UpgradeRequired);
        }

        // Retry-After is read before shutdownTrackedInputStream deletes the connection along with
        // its stream.
        const auto retryAfter = connection->getResponseHeader ("Retry-After");
        shutdownTrackedInputStream (stream);

        // 429 gives RateLimited and 5xx gives ServerError. Status 0 and other retryable statuses
        // such as 408 stay NetworkError, while a non-retryable one such as 404 returns at once
        // without waiting.
        int code = ChatResponse::NetworkError;
        if (status == 429)
            code = ChatResponse::RateLimited;
        else if (status >= 500 && status <= 599)
            code = ChatResponse::ServerError;
        else if (status != 0 && ! isRetryableStatus (status))
            return makeNetworkErrorResponse (friendlyHttpErrorMessage (status), ChatResponse::NetworkError);

        last = makeNetworkErrorResponse (friendlyHttpErrorMessage (status), code);

        // No wait follows the final attempt. The back-off doubles per attempt, so a 500 ms base
        // gives 500, 1000 and 2000 ms unless a short Retry-After applies. A cancel during the wait
        // returns Cancelled.
        if (attempt < config.maxRetries
            && ! waitInSlices (retryDelayMs (status, retryAfter, config.retryBaseDelayMs << attempt), isCurrent))
            return cancelled();

        ++attempt;
    }

    // Reached only when every attempt failed with a retryable error; the last one's message and
    // code are returned.
    return last;
}
