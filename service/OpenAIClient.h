#pragma once

#include "base/SharedWorkerServices.h"
#include "service/AnswerOrigin.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

class AudioAttachmentUploader;
class ChatConnectionTracker;
class ChatJobTracker;
class ChatRequestTransport;
class ChatServiceSettings;
class ChatStreamer;

/** Client of the service's chat endpoint: the request and reply records, the exact JSON bodies
    and headers, local cost bookkeeping, and the front of the transport. The work itself is done
    by helpers it owns: ChatServiceSettings (credentials, tunables, addresses), ChatJobTracker
    (jobs, generations, alive flag), ChatConnectionTracker (open connections),
    ChatRequestTransport (plain requests), ChatStreamer (streamed answers) and
    AudioAttachmentUploader (audio uploads).

    Threading: requests are built and jobs created or cancelled on the message thread; the
    network work runs as jobs on the shared pool, in this client's JobGroup, and every result is
    posted back to the message thread, where it is dropped once the client has shut down.
    Cancelling never waits: it moves a generation counter on, signals jobs and cancels
    connections. The destructor, run on the clean-up pool, waits for the jobs. */
class OpenAIClient
{
public:
    struct Message
    {
        juce::String role;
        juce::var content;

        /** The wire object: content itself when it already is a message object (it has a
            "role"), otherwise {"role", "content"}. */
        juce::var toVar() const;
    };

    struct ChatRequest
    {
        juce::String model { "gpt-4o-mini" };
        juce::Array<Message> messages;
        float temperature = 0.7f;          // carried, never written to the body
        int maxCompletionTokens = 5000;
        bool enableWebSearch = false;
        juce::StringArray modalities;
        juce::String extraHeaders;         // raw header lines, each ending in CR LF
        juce::String audioMeasurements;
        juce::String audioFilePath;
        juce::String audioFormat;          // "mp3" or "wav"

        /** The body object, keys in wire order. */
        juce::var toVar() const;
    };

    struct ToolCall
    {
        juce::String id, name, arguments;
    };

    struct ChatResponse
    {
        enum ErrorCode
        {
            None = 0,
            AuthError = 1,
            RateLimited = 2,
            ServerError = 3,
            NetworkError = 4,
            InvalidResponse = 6,
            Cancelled = 7,
            UpgradeRequired = 8
        };

        bool success = false;
        juce::String text;
        juce::String role;
        juce::String content;
        juce::String error;
        juce::Array<ToolCall> toolCalls;
        int errorCode = None;
        int promptTokens = 0, completionTokens = 0, totalTokens = 0;
        juce::String model;
        juce::String answeredBy;   // the service's "x-tonehaven-answered-by" header; empty without it

        /** Parses a non-streamed reply body (the plain form without usage and cost). */
        static ChatResponse fromJSON (const juce::String& json);
    };

    /** Running totals of what this client's replies cost. */
    class TokenUsageTracker
    {
    public:
        std::atomic<int> promptTokens { 0 }, completionTokens { 0 }, totalTokens { 0 }, requestCount { 0 };
        std::atomic<double> totalCostUSD { 0.0 };
        std::atomic<bool> lastCostFromServer { false };

        /** Adds one metered reply. A negative cost means the server did not say; the cost is then
            estimated from the price table. Returns the new total cost. */
        double addUsage (int prompt, int completion, int total, const juce::String& model, double costUSD);

        /** Input and output price in US dollars per million tokens. */
        static std::pair<double, double> pricingFor (const juce::String& model);

        juce::String getLastModel() const;
        double getTotalCost() const noexcept   { return totalCostUSD.load(); }
        void setTotalCost (double cost) noexcept { totalCostUSD.store (cost); }

    private:
        mutable juce::SpinLock modelLock;
        juce::String lastModel;
    };

    enum class CancelScope { Chat = 0, Background = 1 };

    using TokenProvider = std::function<juce::String()>;
    using ResponseCallback = std::function<void (const ChatResponse&)>;
    using ChunkCallback = std::function<void (const juce::String&)>;
    using CompleteCallback = std::function<void()>;
    using ErrorCallback = std::function<void (const juce::String&)>;
    using ToolCallsCallback = std::function<void (const juce::Array<ToolCall>&)>;
    using ModeCallback = std::function<void (const juce::String&)>;
    using UploadProgress = std::function<bool (double fraction)>;
    using UploadProgressCallback = std::function<void (double fraction)>;
    using UploadDoneCallback = std::function<void (bool ok, const juce::String& storagePath, const juce::String& error)>;
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    /** Told of every successful reply to sendChatRequestAsync, on the message thread. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void chatReplyReceived (const juce::String& replyText) = 0;
    };

    /** The storage path of an audio part before its file has been uploaded. */
    static constexpr const char* pendingAudioPlaceholder = "__TONEHAVEN_AUDIO_PENDING__";

    OpenAIClient();
    ~OpenAIClient();

    //==============================================================================
    void setApiKey (const juce::String& key);
    juce::String getApiKey() const;
    void setUserAccessToken (const juce::String& token);
    juce::String getUserAccessToken() const;

    /** Installed by the processor: the normal provider is asked whenever headers are built, the
        forced-refresh one once after the service rejected the current token. */
    void setAccessTokenProvider (TokenProvider provider);
    void setForcedRefreshTokenProvider (TokenProvider provider);

    /** The bearer token to send: provider, else stored user token, else API key. */
    juce::String currentBearerToken() const;

    /** The header block of a chat request, lines ending in CR LF. */
    juce::String makeHeaders (const ChatRequest& request, bool streaming) const;

    /** The body text of a request as it goes on the wire. */
    static juce::String serialiseBody (const juce::var& body);

    /** The body object of a streamed request: the request's own object plus the stream flags,
        with storagePath (when not empty) set into every audio part still waiting for it. The
        request's objects are copied, never changed. */
    static juce::var makeStreamBody (const ChatRequest& request, const juce::String& storagePath);

    /** Interprets a status-200 reply body: charges the tracker (this client's own, unless one is
        given) when it reports tokens. */
    ChatResponse interpretReplyBody (const juce::String& body);
    static ChatResponse interpretReplyBody (const juce::String& body, TokenUsageTracker& tracker);

    /** A message's text: "content" when present and not null, else "audio"."transcript". */
    static juce::String messageTextOf (const juce::var& message);

    static juce::StringArray getAvailableModels();
    static juce::String getCurrentModel();

    /** The description of the web_search tool offered to the model. */
    static juce::String webSearchToolDescription();

    /** The "x-tonehaven-answered-by" value of the latest chat answer whose headers arrived
        (streamed or plain); empty when that answer had none. */
    juce::String getLastAnsweredBy() const                  { return answerOrigin.latest(); }

    TokenUsageTracker& getUsageTracker() noexcept           { return usage; }
    const TokenUsageTracker& getUsageTracker() const noexcept { return usage; }

    //==============================================================================
    /** Sends a request on the shared pool; the callback and then the listeners are called on the
        message thread. A request that is cancelled or outlives the client reports nothing. */
    void sendChatRequestAsync (const ChatRequest& request, ResponseCallback callback,
                               CancelScope scope = CancelScope::Chat);

    /** A short title for a conversation that starts with this message, cleaned up; "" when none
        could be made. A background request: a new turn does not cancel it. */
    void generateTitleAsync (const juce::String& firstUserMessage, std::function<void (const juce::String&)> callback);

    static juce::String titleSystemPrompt();

    /** Trims a generated title, drops quotes and sentence punctuation, and shortens it to at most
        50 characters ("..." included). */
    static juce::String cleanTitle (const juce::String& reply);

    /** Blocking form, on the calling thread (never the message thread). */
    ChatResponse sendChatRequest (const ChatRequest& request);

    /** The plain request with its retries, token refresh and cancellation; blocking. */
    ChatResponse performChatRequestWithRetries (const ChatRequest& request, std::uint64_t generation, CancelScope scope);

    /** Streams an answer. onChunk and onMode may be called first; then exactly one of onComplete,
        onToolCalls and onError, unless the client shut down or the request was cancelled before
        it started. All on the message thread. */
    void streamChatRequest (const ChatRequest& request, ChunkCallback onChunk, CompleteCallback onComplete,
                            ErrorCallback onError, ToolCallsCallback onToolCalls, ModeCallback onMode);

    /** The same without tool calls: a tool call in the answer is ignored. */
    void streamChatRequest (const ChatRequest& request, ChunkCallback onChunk, CompleteCallback onComplete,
                            ErrorCallback onError, ModeCallback onMode = nullptr);

    //==============================================================================
    /** Uploads an audio file to the service's storage; blocking, on a worker thread. progress
        gets the sent fraction and may return false to abort. */
    bool uploadAudioAttachment (const juce::File& file, const juce::String& format, juce::String& storagePath,
                                juce::String& error, UploadProgress progress = nullptr);

    /** Uploads on the shared pool. Progress is posted at most once per whole percent. Setting
        cancelFlag stops the transfer at its next progress step, and then nothing is reported. */
    void uploadAudioAttachmentAsync (const juce::File& file, const juce::String& format,
                                     UploadProgressCallback onProgress, UploadDoneCallback onDone,
                                     CancelFlag cancelFlag);

    /** Cache of uploaded files for this client's lifetime: full path + "|" + size in bytes. */
    static juce::String uploadedAudioKey (const juce::File& file);
    void rememberUploadedAudio (const juce::File& file, const juce::String& storagePath);
    juce::String lookupUploadedAudio (const juce::File& file) const;

    //==============================================================================
    /** Makes every chat request in flight non-current; background and upload work continue. */
    void cancelRequests();
    void cancelChatInputStreams();
    void cancelTrackedInputStreams();

    /** Connections that another thread may need to cancel. Streams of other types are ignored. */
    void registerInputStream (juce::InputStream* stream);
    void registerUploadInputStream (juce::InputStream* stream);
    void registerBackgroundInputStream (juce::InputStream* stream);

    /** Ends a connection of this client: unlists it, cancels it and deletes it. */
    void shutdownTrackedInputStream (std::unique_ptr<juce::InputStream>& stream);

    /** Removes a finished job from the job lists. */
    void releaseJob (juce::ThreadPoolJob* job);

    /** Jobs listed for cancellation (all kinds). */
    int getListedJobCount() const;

    bool isRequestInProgress() const noexcept;

    /** Stops accepting work, silences every callback still queued and signals every job. */
    void beginShutdown();
    bool isShuttingDown() const noexcept;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The user-facing text for an HTTP status; statuses above 0 carry " (status)". */
    static juce::String friendlyHttpErrorMessage (int status);
    static ChatResponse makeNetworkErrorResponse (const juce::String& message, int errorCode);

    /** Retry count (3 means 4 attempts) and the first back-off delay, which doubles each time. */
    void setRetryPolicy (int maxRetries, int retryBaseDelayMs);
    void setConnectionTimeoutMs (int timeoutMs);
    void setStreamReadChunkBytes (int bytes);

    const SharedWorkerServices::JobGroupPtr& getJobGroup() const noexcept;

    /** False for statuses a second try cannot change (4xx other than 401, 403, 408 and 429). */
    static bool isRetryableStatus (int status) noexcept;
    /** The pause before the next try: the service's Retry-After (whole seconds, up to 30) on 429
        and 503, the doubling back-off otherwise. */
    static int retryDelayMs (int status, const juce::String& retryAfter, int backOffMs);

private:
    TokenUsageTracker usage;
    AnswerOrigin answerOrigin;

    // Declared in the order they depend on each other: each is built after, and destroyed
    // before, the helpers it holds references to.
    std::unique_ptr<ChatServiceSettings> settings;
    std::unique_ptr<ChatJobTracker> jobs;
    std::unique_ptr<ChatConnectionTracker> connections;
    std::unique_ptr<ChatRequestTransport> transport;
    std::unique_ptr<AudioAttachmentUploader> uploader;
    std::unique_ptr<ChatStreamer> streamer;

    JUCE_DECLARE_NON_COPYABLE (OpenAIClient)
};
