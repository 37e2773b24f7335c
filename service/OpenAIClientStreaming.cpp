/*
 * Streams a chat answer on the shared pool: streamChatRequest checks that a credential is stored,
 * then submits a StreamRequestJob tagged with the current chat generation into the chat job list.
 * The job may upload the request's audio first, reusing a cached storage path, and then connects
 * with retries and at most one forced token refresh. It feeds the event stream through
 * SseStreamParser while StreamDeltaDispatcher receives each text line, charges the usage tracker
 * and posts a single final callback through postIfAlive. activeRequests is raised once the address
 * has passed its check and lowered on every later exit.
 */
#include "service/OpenAIClient.h"

#include "base/Utf8Text.h"
#include "service/ClientVersionHooks.h"
#include "service/HttpConnection.h"
#include "service/ServiceEndpoints.h"
#include "service/SseStreamParser.h"
#include "service/StreamDeltaDispatcher.h"

/** One streamed answer: optional audio upload, connection with retries, the event-stream read
    loop and exactly one final callback. */
class OpenAIClient::StreamRequestJob final : public juce::ThreadPoolJob
{
public:
    struct Callbacks
    {
        ChunkCallback onChunk;
        CompleteCallback onComplete;
        ErrorCallback onError;
        ToolCallsCallback onToolCalls;
        ModeCallback onMode;
    };

    StreamRequestJob (OpenAIClient& client, const ChatRequest& r, Callbacks cb, std::uint64_t gen)
        : juce::ThreadPoolJob ("OpenAIClient::StreamRequestJob"), owner (client), request (r),
          callbacks (std::move (cb)), generation (gen)
    {
    }

    JobStatus runJob() override
    {
        run();
        // Every exit, early or late, leaves the job list, or a later cancelRequests would signal
        // a job that no longer exists.
        owner.releaseJob (this);
        return jobHasFinished;
    }

private:
    // The generation differs once cancelRequests has moved chatGeneration past the value captured
    // at submission; isCurrent also honours the pool's exit signal.
    bool generationUnchanged() const  { return owner.chatGeneration.load() == generation; }
    bool isCurrent() const            { return generationUnchanged() && ! shouldExit(); }

    void run()
    {
        if (! isCurrent())
            return; // dropped before it started: nothing is reported

        // The dispatcher is built from onChunk and the client's alive flag; readEvents hands it
        // every non-empty line.
        dispatcher = StreamDeltaDispatcher::create (callbacks.onChunk, owner.alive);
        // This exit comes before activeRequests is raised, so it needs no decrement.
        if (! ServiceEndpoints::isSecureAddress (owner.chatEndpoint))
        {
            postError (ServiceEndpoints::insecureAddressError (owner.serviceOrigin));
            return;
        }
        owner.activeRequests.fetch_add (1);

        // With no audio file this stays empty, and makeStreamBody then leaves pending audio parts
        // untouched.
        juce::String storagePath;
        if (request.audioFilePath.isNotEmpty() && ! uploadAudio (storagePath))
            return;

        const auto body = serialiseBody (makeStreamBody (request, storagePath));
        std::unique_ptr<juce::InputStream> stream;
        const int status = connectWithRetries (body, stream);

        // For status 426 the upgrade hook gets the reply body, read before the stream is shut
        // down. A cancelled turn reports "Request canceled"; otherwise the status picks the text,
        // e.g. 0 after a 200 that was not an event stream.
        if (status != 200 || ! isCurrent())
        {
            auto* connection = dynamic_cast<HttpConnection*> (stream.get());
            if (status == 426 && connection != nullptr && connection->getStatusCode() == 426)
                ClientVersionHooks::upgradeRequired (Utf8Text::readAll (*stream));

            owner.shutdownTrackedInputStream (stream);
            owner.activeRequests.fetch_sub (1);
            postError (isCurrent() ? friendlyHttpErrorMessage (status) : juce::String ("Request canceled"));
            return;
        }

        // The second argument is true only when a tool-call callback was given, so the
        // five-argument form gets false.
        SseStreamParser parser (request.model, callbacks.onToolCalls != nullptr);
        readEvents (*stream, parser);

        owner.shutdownTrackedInputStream (stream);
        owner.activeRequests.fetch_sub (1);

        // Usage is charged even if the turn was cancelled while reading; the parser's cost goes in
        // as is, and addUsage estimates it from the price table when it is negative.
        if (parser.getTotalTokens() > 0)
            owner.usage.addUsage (parser.getPromptTokens(), parser.getCompletionTokens(), parser.getTotalTokens(),
                                  parser.getModel(), parser.getCostUSD());

        finish (parser);
    }

    // A successful upload is remembered even when the turn was cancelled meanwhile, so a later
    // request for the same file skips the upload. On failure activeRequests is lowered here
    // because run returns at once.
    bool uploadAudio (juce::String& storagePath)
    {
        const juce::File file (request.audioFilePath);
        storagePath = owner.lookupUploadedAudio (file);
        if (storagePath.isNotEmpty())
            return true;

        juce::String error;
        const bool uploaded = owner.uploadAudioAttachment (file, request.audioFormat, storagePath, error);
        if (uploaded)
            owner.rememberUploadedAudio (file, storagePath);

        if (uploaded && isCurrent())
            return true;

        owner.activeRequests.fetch_sub (1);
        postError (isCurrent() ? error : juce::String ("Request canceled"));
        return false;
    }

    /** Returns the status of the last attempt; 200 only for an accepted event stream. */
    int connectWithRetries (const juce::String& body, std::unique_ptr<juce::InputStream>& stream)
    {
        const auto config = owner.readSettings();
        // maxRetries below 2 still allows attempts 0 and 1; maxRetries 3 allows attempts 0 to 3,
        // four tries.
        const int lastAttempt = config.maxRetries < 2 ? 1 : config.maxRetries;
        const std::function<bool()> current = [this] { return isCurrent(); };

        int status = 0;
        bool refreshTried = false;

        // attempt only advances at the bottom, so the retry after a token refresh reuses the same
        // attempt number and waits for nothing.
        for (int attempt = 0; attempt <= lastAttempt && isCurrent();)
        {
            // The previous attempt's connection is ended before a new one is made.
            owner.shutdownTrackedInputStream (stream);

            HttpConnection::Options options;
            options.headers = owner.makeHeaders (request, true);
            options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
            options.timeoutMs = config.connectionTimeoutMs;

            auto* connection = new HttpConnection (owner.chatEndpoint, std::move (options));
            stream.reset (connection);
            // Listed so that another thread can cancel a connection blocked in connect or read.
            owner.registerInputStream (connection);

            // A cancelled turn skips connecting; a failed connect counts as status 0.
            status = isCurrent() && connection->connect() ? connection->getStatusCode() : 0;

            if (status == 200)
            {
                auto contentType = connection->getResponseHeader ("Content-Type");
                // A reply with no Content-Type is accepted as a stream.
                if (contentType.isEmpty() || contentType.containsIgnoreCase ("text/event-stream"))
                {
                    auto mode = connection->getResponseHeader ("x-tonehaven-mode");
                    if (mode.isNotEmpty() && callbacks.onMode != nullptr)
                        owner.postIfAlive ([cb = callbacks.onMode, mode] { cb (mode); });
                    return 200;
                }
                status = 0; // an answer that is not an event stream counts as no answer
            }

            // Only one forced refresh per job; an empty token lets 401 or 403 fall through to the
            // normal retry rules.
            if ((status == 401 || status == 403) && ! refreshTried && isCurrent())
            {
                refreshTried = true;
                auto token = owner.askForcedRefreshToken();
                if (token.isNotEmpty())
                {
                    owner.setUserAccessToken (token);
                    continue;
                }
            }

            // A status a second try cannot change ends the turn at once.
            if (! isRetryableStatus (status))
                break;
            // The back-off doubles per attempt, e.g. a base of 500 ms gives 500, 1000, 2000;
            // retryDelayMs may use Retry-After instead. No pause follows the last attempt.
            if (attempt < lastAttempt)
                waitInSlices (retryDelayMs (status, connection->getResponseHeader ("Retry-After"), config.retryBaseDelayMs << attempt),
                              current);
            ++attempt;
        }

        // Either 200 (returned above), or the last status seen, or 0 when cancelled before
        // connecting.
        return status;
    }

    void readEvents (juce::InputStream& stream, SseStreamParser& parser)
    {
        const auto chunkBytes = owner.readSettings().streamReadChunkBytes;
        juce::HeapBlock<char> chunk ((size_t) chunkBytes);
        juce::String text;

        // Reading also stops on end of data, a read error, parser overflow or a job exit signal;
        // finish then decides what to report.
        while (! parser.isDone())
        {
            if (! generationUnchanged())
                return;

            const auto got = stream.read (chunk.get(), chunkBytes);
            if (got < 1)
                return;

            parser.append (chunk.get(), (size_t) got);
            if (parser.isOverflowing())
                return;

            while (parser.takeLine (text))
            {
                // Blank lines, which separate events, are not pushed.
                if (text.isNotEmpty() && generationUnchanged())
                    dispatcher->push (text);

                if (shouldExit() || ! generationUnchanged())
                    return;
                if (parser.isDone())
                    break;
            }
        }
    }

    // Tool calls are reported only for a completed stream whose finish reason is "tool_calls" with
    // at least one call and a callback to take them; otherwise a completed stream reports
    // onComplete. A stream that ended early gets the status-0 message.
    void finish (const SseStreamParser& parser)
    {
        if (! isCurrent())
        {
            postError ("Request canceled");
        }
        else if (parser.isDone() && parser.getFinishReason() == "tool_calls"
                 && ! parser.getToolCalls().isEmpty() && callbacks.onToolCalls != nullptr)
        {
            owner.postIfAlive ([cb = callbacks.onToolCalls, calls = parser.getToolCalls()] { cb (calls); });
        }
        else if (parser.isDone())
        {
            owner.postIfAlive ([cb = callbacks.onComplete] { if (cb != nullptr) cb(); });
        }
        else
        {
            postError (friendlyHttpErrorMessage (0));
        }
    }

    // A null onError is tolerated, so a caller may omit it.
    void postError (const juce::String& message)
    {
        owner.postIfAlive ([cb = callbacks.onError, message] { if (cb != nullptr) cb (message); });
    }

    OpenAIClient& owner;
    const ChatRequest request;
    const Callbacks callbacks;
    const std::uint64_t generation;
    std::shared_ptr<StreamDeltaDispatcher> dispatcher;
};

//==============================================================================
void OpenAIClient::streamChatRequest (const ChatRequest& request, ChunkCallback onChunk, CompleteCallback onComplete,
                                      ErrorCallback onError, ToolCallsCallback onToolCalls, ModeCallback onMode)
{
    // Only the stored token and API key are checked here, not the token provider; the error is
    // posted rather than called inline, like every other result.
    if (getUserAccessToken().isEmpty() && getApiKey().isEmpty())
    {
        postIfAlive ([onError] { if (onError != nullptr) onError ("Not authenticated. Please sign in."); });
        return;
    }

    StreamRequestJob::Callbacks callbacks { std::move (onChunk), std::move (onComplete), std::move (onError),
                                            std::move (onToolCalls), std::move (onMode) };
    // The generation is captured now, so cancelRequests before the job starts makes it return
    // without reporting anything.
    submitListedJob (new StreamRequestJob (*this, request, std::move (callbacks), chatGeneration.load()), chatJobs);
}

void OpenAIClient::streamChatRequest (const ChatRequest& request, ChunkCallback onChunk, CompleteCallback onComplete,
                                      ErrorCallback onError, ModeCallback onMode)
{
    // With no tool-call callback, an answer ending in tool calls completes through onComplete.
    streamChatRequest (request, std::move (onChunk), std::move (onComplete), std::move (onError), nullptr, std::move (onMode));
}
