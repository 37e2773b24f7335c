/*
 * Sends one non-streamed chat request with retries, a single token refresh and generation-based
 * cancellation. perform builds a fresh HttpConnection per attempt, lists it with the connection
 * tracker and ends it through shutdown; a request stays current only while the job tracker's
 * counter for its kind still equals the generation it was given, so cancelChat or close abandons
 * it at the next check. send runs perform on the caller's thread, while sendAsync queues a Job
 * that posts the reply and then the listener call to the message thread.
 */
#include "service/ChatRequestTransport.h"

#include "base/Utf8Text.h"
#include "service/ChatConnectionTracker.h"
#include "service/ChatJobTracker.h"
#include "service/ChatServiceSettings.h"
#include "service/ClientVersionHooks.h"
#include "service/HttpConnection.h"
#include "service/ServiceEndpoints.h"

/** A plain request on the shared pool. */
class ChatRequestTransport::Job final : public juce::ThreadPoolJob
{
public:
    Job (ChatRequestTransport& transport, const ChatRequest& r, OpenAIClient::ResponseCallback cb, CancelScope s)
        : juce::ThreadPoolJob ("OpenAIClient::ChatRequestJob"), owner (transport), request (r),
          callback (std::move (cb)), scope (s)
    {
    }

    JobStatus runJob() override
    {
        // Cancelled while still queued: the request would be silenced anyway, so it is not sent.
        if (! shouldExit())
        {
            // The count covers only the time perform runs, so isRequestInProgress is false while
            // the job is still queued.
            owner.jobs.requestStarted();
            const auto generation = owner.jobs.generation (kindOf (scope)).load();
            auto response = owner.perform (request, generation, scope);
            owner.jobs.requestEnded();

            // A job signalled during perform posts nothing, whatever perform returned.
            if (! shouldExit())
            {
                // The transport outlives every callback the alive flag lets through.
                owner.jobs.postIfAlive ([transport = &owner, cb = callback, response]
                {
                    if (cb != nullptr)
                        cb (response);
                    // Listeners hear only successful replies, after the caller's callback.
                    if (response.success)
                        transport->notifyListeners (response.content);
                });
            }
        }

        owner.jobs.release (this);
        return jobHasFinished;
    }

private:
    ChatRequestTransport& owner;
    const ChatRequest request;
    const OpenAIClient::ResponseCallback callback;
    const CancelScope scope;
};

//==============================================================================
ChatRequestTransport::ChatRequestTransport (ChatServiceSettings& s, ChatJobTracker& j, ChatConnectionTracker& c,
                                            OpenAIClient::TokenUsageTracker& u, AnswerOrigin& origin)
    : settings (s), jobs (j), connections (c), usage (u), answerOrigin (origin)
{
}

ChatWorkKind ChatRequestTransport::kindOf (CancelScope scope) noexcept
{
    return scope == CancelScope::Background ? ChatWorkKind::Background : ChatWorkKind::Chat;
}

bool ChatRequestTransport::isRetryableStatus (int status) noexcept
{
    // 0 and 3xx count as retryable too; 404 is not, while 408, 429 and 5xx are.
    return status < 400 || status > 499 || status == 401 || status == 403 || status == 408 || status == 429;
}

int ChatRequestTransport::retryDelayMs (int status, const juce::String& retryAfter, int backOffMs)
{
    const auto seconds = retryAfter.trim();
    // Retry-After "5" on a 429 gives 5000 ms and "0" gives 0; "45", "120" or an HTTP date fall
    // back to backOffMs.
    if ((status == 429 || status == 503) && seconds.isNotEmpty() && seconds.containsOnly ("0123456789") && seconds.length() <= 2
        && seconds.getIntValue() <= 30)
        return seconds.getIntValue() * 1000;
    return backOffMs;
}

bool ChatRequestTransport::waitInSlices (int delayMs, const std::function<bool()>& stillCurrent)
{
    constexpr int sliceMs = 50;
    // The deadline is fixed once, so oversleeping one slice shortens the rest instead of
    // lengthening the wait.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + delayMs;

    for (;;)
    {
        if (! stillCurrent())
            return false;

        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            return true;

        // A 120 ms wait sleeps 50, 50 and 20, checking stillCurrent before each; a 0 ms wait
        // checks once and returns true.
        juce::Thread::sleep ((int) juce::jmin ((double) sliceMs, left));
    }
}

void ChatRequestTransport::addListener (OpenAIClient::Listener* listener)     { listeners.add (listener); }
void ChatRequestTransport::removeListener (OpenAIClient::Listener* listener)  { listeners.remove (listener); }

void ChatRequestTransport::notifyListeners (const juce::String& replyText)
{
    listeners.call ([&replyText] (OpenAIClient::Listener& l) { l.chatReplyReceived (replyText); });
}

//==============================================================================
OpenAIClient::ChatResponse ChatRequestTransport::send (const ChatRequest& request)
{
    if (! settings.hasStoredCredentials())
        return OpenAIClient::makeNetworkErrorResponse ("Not authenticated", ChatResponse::AuthError);

    // The blocking form uses the chat counter, so cancelChat can stop it too.
    return perform (request, jobs.generation (ChatWorkKind::Chat).load(), CancelScope::Chat);
}

void ChatRequestTransport::sendAsync (const ChatRequest& request, OpenAIClient::ResponseCallback callback, CancelScope scope)
{
    if (! settings.hasStoredCredentials())
    {
        auto response = OpenAIClient::makeNetworkErrorResponse ("Not authenticated", ChatResponse::AuthError);
        // Posted rather than called, so the callback arrives on the message thread and is dropped
        // after shutdown.
        jobs.postIfAlive ([callback, response] { if (callback != nullptr) callback (response); });
        return;
    }

    jobs.submit (new Job (*this, request, std::move (callback), scope), kindOf (scope));
}

OpenAIClient::ChatResponse ChatRequestTransport::perform (const ChatRequest& request, std::uint64_t generation,
                                                         CancelScope scope)
{
    const auto& chatEndpoint = settings.getChatEndpoint();

    // Tokens and chats never travel in clear text, whatever address the process was given.
    if (! ServiceEndpoints::isSecureAddress (chatEndpoint))
        return OpenAIClient::makeNetworkErrorResponse (ServiceEndpoints::insecureAddressError (settings.getServiceOrigin()),
                                                       ChatResponse::NetworkError);

    const auto body = OpenAIClient::serialiseBody (request.toVar());
    const auto config = settings.readTransport();
    const auto kind = kindOf (scope);
    auto& counter = jobs.generation (kind);
    // Holds the counter by reference and compares it with the given generation before each attempt
    // and after each network step.
    const std::function<bool()> isCurrent = [&counter, generation] { return counter.load() == generation; };
    const auto cancelled = [] { return OpenAIClient::makeNetworkErrorResponse ("Request canceled", ChatResponse::Cancelled); };
    const auto failed = [] (int status, int code) { return OpenAIClient::makeNetworkErrorResponse (OpenAIClient::friendlyHttpErrorMessage (status), code); };

    // Returned only when every attempt failed; each failure overwrites it with its own status
    // text.
    auto last = OpenAIClient::makeNetworkErrorResponse ({}, ChatResponse::NetworkError);
    bool refreshTried = false;

    // attempt rises only at the loop's end, so maxRetries 2 allows three tries plus one refresh
    // retry that costs none.
    for (int attempt = 0; attempt <= config.maxRetries;)
    {
        if (! isCurrent())
            return cancelled();

        HttpConnection::Options options;
        options.headers = settings.chatHeaders (request.extraHeaders, false);
        options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        options.timeoutMs = config.connectionTimeoutMs;

        auto* connection = new HttpConnection (chatEndpoint, std::move (options));
        std::unique_ptr<juce::InputStream> stream (connection);
        connections.track (connection, kind);

        // A cancel that came before the connection was listed could not reach it.
        const bool connected = isCurrent() && connection->connect();
        const int status = connected ? connection->getStatusCode() : 0;

        // A cancel during connect is caught here, before the status is acted on.
        if (! isCurrent())
        {
            connections.shutdown (stream);
            return cancelled();
        }

        if (status == 200)
        {
            // The header is read before shutdown deletes the connection.
            const auto answeredBy = connection->getResponseHeader (AnswerOrigin::headerName).trim();
            auto text = Utf8Text::readAll (*stream);
            connections.shutdown (stream);
            // A cancel while the body was read discards it even though it arrived whole.
            if (! isCurrent())
                return cancelled();
            auto response = OpenAIClient::interpretReplyBody (text, usage);
            response.answeredBy = answeredBy;
            // Titles and summaries are not the answers a reader asks about.
            if (scope == CancelScope::Chat)
                answerOrigin.set (answeredBy);
            return response;
        }

        // Only one forced refresh per perform; an empty token, or a second 401 or 403, returns an
        // AuthError.
        if (status == 401 || status == 403)
        {
            connections.shutdown (stream);
            if (! refreshTried && isCurrent())
            {
                refreshTried = true;
                auto token = settings.askForcedRefreshToken();
                if (token.isNotEmpty())
                {
                    settings.setUserAccessToken (token);
                    continue; // the same attempt again: a refresh costs no attempt
                }
            }
            return failed (status, ChatResponse::AuthError);
        }

        if (status == 426)
        {
            auto text = Utf8Text::readAll (*stream);
            connections.shutdown (stream);
            // The reply body is handed to the upgrade hook before the stream is ended.
            ClientVersionHooks::upgradeRequired (text);
            return failed (426, ChatResponse::UpgradeRequired);
        }

        // Read before shutdown deletes the connection.
        const auto retryAfter = connection->getResponseHeader ("Retry-After");
        connections.shutdown (stream);

        // Status 0, a failed connection, stays a NetworkError and is retried; statuses
        // isRetryableStatus rejects, such as 404, return at once.
        int code = ChatResponse::NetworkError;
        if (status == 429)
            code = ChatResponse::RateLimited;
        else if (status >= 500 && status <= 599)
            code = ChatResponse::ServerError;
        else if (status != 0 && ! isRetryableStatus (status))
            return failed (status, ChatResponse::NetworkError);

        last = failed (status, code);

        // The back-off doubles per attempt: a 500 ms base waits 500, 1000, then 2000 ms; no wait
        // follows the last attempt, and a cancel during the wait returns cancelled.
        if (attempt < config.maxRetries
            && ! waitInSlices (retryDelayMs (status, retryAfter, config.retryBaseDelayMs << attempt), isCurrent))
            return cancelled();

        ++attempt;
    }

    return last;
}
