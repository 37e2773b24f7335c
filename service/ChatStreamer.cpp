/*
 * Runs each streamed chat answer as a pool job that checks the endpoint, uploads any audio
 * attachment, connects with retries and one token refresh, reads event-stream lines into a parser
 * and forwards each line to a delta dispatcher. The job keeps the chat generation it was submitted
 * under. A later change of that generation, or the pool asking the job to exit, makes it stale,
 * and a stale job stops and reports "Request canceled". requestStarted and requestEnded bracket
 * the network part, and each path after requestStarted calls requestEnded once before its final
 * callback.
 */
#include "service/ChatStreamer.h"

#include "base/Utf8Text.h"
#include "service/AudioAttachmentUploader.h"
#include "service/ChatConnectionTracker.h"
#include "service/ChatJobTracker.h"
#include "service/ChatRequestTransport.h"
#include "service/ChatServiceSettings.h"
#include "service/ClientVersionHooks.h"
#include "service/HttpConnection.h"
#include "service/ServiceEndpoints.h"
#include "service/SseStreamParser.h"
#include "service/StreamDeltaDispatcher.h"

/** One streamed answer: optional audio upload, connection with retries, the event-stream read
    loop and exactly one final callback. */
class ChatStreamer::Job final : public juce::ThreadPoolJob
{
public:
    // gen is the chat generation read in start; the job only compares against it and never updates
    // it.
    Job (ChatStreamer& streamer, const OpenAIClient::ChatRequest& r, Callbacks cb, std::uint64_t gen)
        : juce::ThreadPoolJob ("OpenAIClient::StreamRequestJob"), owner (streamer), request (r),
          callbacks (std::move (cb)), generation (gen)
    {
    }

    JobStatus runJob() override
    {
        run();
        // Every exit, early or late, leaves the job list, or a later cancel would signal a job
        // that no longer exists.
        owner.jobs.release (this);
        return jobHasFinished;
    }

private:
    bool generationUnchanged() const  { return owner.jobs.generation (ChatWorkKind::Chat).load() == generation; }
    // shouldExit covers the pool stopping the job; the generation check covers a newer chat turn.
    bool isCurrent() const            { return generationUnchanged() && ! shouldExit(); }

    void run()
    {
        if (! isCurrent())
            return; // dropped before it started: nothing is reported

        dispatcher = StreamDeltaDispatcher::create (callbacks.onChunk, owner.jobs.getAliveFlag());
        if (! ServiceEndpoints::isSecureAddress (owner.settings.getChatEndpoint()))
        {
            // This error comes before requestStarted, so no requestEnded is owed.
            postError (ServiceEndpoints::insecureAddressError (owner.settings.getServiceOrigin()));
            return;
        }
        owner.jobs.requestStarted();

        juce::String storagePath;
        // When uploadAudio returns false it has already ended the request and posted the error.
        if (request.audioFilePath.isNotEmpty() && ! uploadAudio (storagePath))
            return;

        const auto body = OpenAIClient::serialiseBody (OpenAIClient::makeStreamBody (request, storagePath));
        std::unique_ptr<juce::InputStream> stream;
        const int status = connectWithRetries (body, stream);

        // A stale job also takes this path even after a 200, so it shuts its connection and
        // reports a cancel instead of reading.
        if (status != 200 || ! isCurrent())
        {
            auto* connection = dynamic_cast<HttpConnection*> (stream.get());
            // The body is read only when the connection itself reported 426, and goes to the
            // installed upgrade handler before the error is posted.
            if (status == 426 && connection != nullptr && connection->getStatusCode() == 426)
                ClientVersionHooks::upgradeRequired (Utf8Text::readAll (*stream));

            owner.connections.shutdown (stream);
            owner.jobs.requestEnded();
            postError (isCurrent() ? OpenAIClient::friendlyHttpErrorMessage (status) : juce::String ("Request canceled"));
            return;
        }

        SseStreamParser parser (request.model, callbacks.onToolCalls != nullptr);
        readEvents (*stream, parser);

        owner.connections.shutdown (stream);
        owner.jobs.requestEnded();

        // Usage is recorded whenever the parser saw a token total, even if the stream was cut
        // short.
        if (parser.getTotalTokens() > 0)
            owner.usage.addUsage (parser.getPromptTokens(), parser.getCompletionTokens(), parser.getTotalTokens(),
                                  parser.getModel(), parser.getCostUSD());

        finish (parser);
    }

    bool uploadAudio (juce::String& storagePath)
    {
        const juce::File file (request.audioFilePath);
        storagePath = owner.uploader.lookup (file);
        if (storagePath.isNotEmpty())
            return true;

        juce::String error;
        const bool uploaded = owner.uploader.upload (file, request.audioFormat, storagePath, error, nullptr);
        // A finished upload is remembered even if the turn went stale meanwhile, so a later turn
        // with the same file skips the upload.
        if (uploaded)
            owner.uploader.remember (file, storagePath);

        if (uploaded && isCurrent())
            return true;

        owner.jobs.requestEnded();
        postError (isCurrent() ? error : juce::String ("Request canceled"));
        return false;
    }

    /** Returns the status of the last attempt; 200 only for an accepted event stream. */
    int connectWithRetries (const juce::String& body, std::unique_ptr<juce::InputStream>& stream)
    {
        const auto config = owner.settings.readTransport();
        // The attempt index runs up to lastAttempt inclusive: maxRetries 3 allows indices 0 to 3,
        // four connections, and maxRetries 0 or 1 still allows two.
        const int lastAttempt = config.maxRetries < 2 ? 1 : config.maxRetries;
        const std::function<bool()> current = [this] { return isCurrent(); };

        int status = 0;
        bool refreshTried = false;

        for (int attempt = 0; attempt <= lastAttempt && isCurrent();)
        {
            owner.connections.shutdown (stream);

            HttpConnection::Options options;
            // Headers are rebuilt on each attempt so that a token stored by the refresh below is
            // sent.
            options.headers = owner.settings.chatHeaders (request.extraHeaders, true);
            options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
            options.timeoutMs = config.connectionTimeoutMs;

            auto* connection = new HttpConnection (owner.settings.getChatEndpoint(), std::move (options));
            stream.reset (connection);
            // Tracking lets a new chat turn or a shutdown cancel this connection while it blocks.
            owner.connections.track (connection, ChatWorkKind::Chat);

            status = isCurrent() && connection->connect() ? connection->getStatusCode() : 0;

            if (status == 200)
            {
                auto contentType = connection->getResponseHeader ("Content-Type");
                // A missing Content-Type is accepted as an event stream.
                if (contentType.isEmpty() || contentType.containsIgnoreCase ("text/event-stream"))
                {
                    owner.answerOrigin.set (connection->getResponseHeader (AnswerOrigin::headerName));
                    auto mode = connection->getResponseHeader ("x-tonehaven-mode");
                    if (mode.isNotEmpty() && callbacks.onMode != nullptr)
                        owner.jobs.postIfAlive ([cb = callbacks.onMode, mode] { cb (mode); });
                    return 200;
                }
                status = 0; // an answer that is not an event stream counts as no answer
            }

            if ((status == 401 || status == 403) && ! refreshTried && isCurrent())
            {
                // Only one forced refresh per turn. A refreshed token retries without using up an
                // attempt, so a second 401 falls through to the retry rules.
                refreshTried = true;
                auto token = owner.settings.askForcedRefreshToken();
                if (token.isNotEmpty())
                {
                    owner.settings.setUserAccessToken (token);
                    continue;
                }
            }

            // A status a second try cannot change ends the turn at once.
            if (! ChatRequestTransport::isRetryableStatus (status))
                break;
            // The base delay doubles with each attempt: with 500 ms it is 500, 1000 and 2000 for
            // attempts 0, 1 and 2. retryDelayMs also sees the status and any Retry-After value. No
            // wait follows the last attempt.
            if (attempt < lastAttempt)
                ChatRequestTransport::waitInSlices (ChatRequestTransport::retryDelayMs (status, connection->getResponseHeader ("Retry-After"),
                                                                                        config.retryBaseDelayMs << attempt),
                                                    current);
            ++attempt;
        }

        // Status 0 means no usable answer: no connection, a stale job, or a 200 that was not an
        // event stream.
        return status;
    }

    void readEvents (juce::InputStream& stream, SseStreamParser& parser)
    {
        const auto chunkBytes = owner.settings.readTransport().streamReadChunkBytes;
        juce::HeapBlock<char> chunk ((size_t) chunkBytes);
        juce::String text;

        while (! parser.isDone())
        {
            if (! generationUnchanged())
                return;

            const auto got = stream.read (chunk.get(), chunkBytes);
            // A read of zero means the stream ended or was cancelled; finish then reports an error
            // unless the parser already saw the end.
            if (got < 1)
                return;

            parser.append (chunk.get(), (size_t) got);
            if (parser.isOverflowing())
                return;

            while (parser.takeLine (text))
            {
                // Empty lines, which separate events, are not passed on, and no piece is pushed
                // once the turn is stale.
                if (text.isNotEmpty() && generationUnchanged())
                    dispatcher->push (text);

                if (shouldExit() || ! generationUnchanged())
                    return;
                if (parser.isDone())
                    break;
            }
        }
    }

    void finish (const SseStreamParser& parser)
    {
        // The checks run in order, so a stale turn reports a cancel even if its stream finished.
        if (! isCurrent())
        {
            postError ("Request canceled");
        }
        else if (parser.isDone() && parser.getFinishReason() == "tool_calls"
                 && ! parser.getToolCalls().isEmpty() && callbacks.onToolCalls != nullptr)
        {
            // Tool calls take precedence over completion only when the finish reason says so,
            // calls were parsed and a handler exists; otherwise a finished stream completes
            // normally.
            owner.jobs.postIfAlive ([cb = callbacks.onToolCalls, calls = parser.getToolCalls()] { cb (calls); });
        }
        else if (parser.isDone())
        {
            owner.jobs.postIfAlive ([cb = callbacks.onComplete] { if (cb != nullptr) cb(); });
        }
        else
        {
            // The stream ended before the parser saw its end, so this path reports the message for
            // status 0.
            postError (OpenAIClient::friendlyHttpErrorMessage (0));
        }
    }

    void postError (const juce::String& message)
    {
        // Each path calls this at most once, which keeps the rule of one final callback.
        owner.jobs.postIfAlive ([cb = callbacks.onError, message] { if (cb != nullptr) cb (message); });
    }

    ChatStreamer& owner;
    const OpenAIClient::ChatRequest request;
    const Callbacks callbacks;
    const std::uint64_t generation;
    std::shared_ptr<StreamDeltaDispatcher> dispatcher;
};

//==============================================================================
ChatStreamer::ChatStreamer (ChatServiceSettings& s, ChatJobTracker& j, ChatConnectionTracker& c,
                            OpenAIClient::TokenUsageTracker& u, AudioAttachmentUploader& up, AnswerOrigin& origin)
    : settings (s), jobs (j), connections (c), usage (u), uploader (up), answerOrigin (origin)
{
}

void ChatStreamer::start (const OpenAIClient::ChatRequest& request, Callbacks callbacks)
{
    if (! settings.hasStoredCredentials())
    {
        jobs.postIfAlive ([onError = callbacks.onError] { if (onError != nullptr) onError ("Not authenticated. Please sign in."); });
        return;
    }

    // The generation is read before submitting, so a turn started after this one makes the job
    // stale even before it runs.
    const auto generation = jobs.generation (ChatWorkKind::Chat).load();
    jobs.submit (new Job (*this, request, std::move (callbacks), generation), ChatWorkKind::Chat);
}
