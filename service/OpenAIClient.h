#pragma once

#include "service/RequestEpoch.h"
#include "service/SharedWorkerServices.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

/** Client of the service's chat endpoint: the request and reply records, the exact JSON bodies
    and headers, and local cost bookkeeping.

    Threading: requests are built on the message thread and serialised on worker threads. The
    tokens and the API key are read and written only under the state lock. The usage tracker is
    updated from worker threads with atomics. All jobs of a client belong to its JobGroup, so that
    beginShutdown() can cancel them and the destructor (run on the clean-up pool) can wait for
    them without blocking the host. */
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

    /** Interprets a status-200 reply body: charges the tracker when it reports tokens. */
    ChatResponse interpretReplyBody (const juce::String& body);

    static juce::StringArray getAvailableModels();
    static juce::String getCurrentModel();

    /** The description of the web_search tool offered to the model. */
    static juce::String webSearchToolDescription();

    TokenUsageTracker& getUsageTracker() noexcept           { return usage; }
    const TokenUsageTracker& getUsageTracker() const noexcept { return usage; }

    //==============================================================================
    /** Makes every chat request in flight non-current; background work continues. */
    void cancelRequests();

    /** Stops accepting work, silences every callback still queued and signals every job. */
    void beginShutdown();
    bool isShuttingDown() const noexcept     { return ! alive->load(); }

    const SharedWorkerServices::JobGroupPtr& getJobGroup() const noexcept { return jobGroup; }

private:
    mutable std::mutex stateLock;
    juce::String apiKey;
    juce::String userAccessToken;
    TokenProvider accessTokenProvider;
    TokenProvider forcedRefreshTokenProvider;

    TokenUsageTracker usage;

    std::atomic<std::uint64_t> chatGeneration { 0 };
    std::atomic<std::uint64_t> backgroundGeneration { 0 };
    SharedWorkerServices::JobGroupPtr jobGroup = std::make_shared<SharedWorkerServices::JobGroup>();
    SharedAliveFlag alive = makeAliveFlag();

    JUCE_DECLARE_NON_COPYABLE (OpenAIClient)
};
