#pragma once

#include "base/RequestEpoch.h"
#include "base/SharedWorkerServices.h"
#include "service/ChatConnectionTracker.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

/** Runs the web searches the chat model asks for, through the service's search proxy.

    Threading: searches run as jobs on the shared pool in this client's JobGroup; results are
    posted to the message thread while the client is alive and the search epoch unchanged. The
    token lives under the state lock; open connections are listed in a connection tracker, whose
    lock is never held while waiting for a job. The destructor (run on the clean-up pool) waits for
    the jobs. */
class TavilyClient
{
public:
    struct SearchResult
    {
        juce::String title, url, content;
        double score = 0.0;
    };

    struct SearchResponse
    {
        bool success = false;
        juce::String query;
        juce::String answer;
        juce::Array<SearchResult> results;
        juce::String error;
        double responseTime = 0.0;
    };

    using TokenProvider = std::function<juce::String()>;
    using SearchCallback = std::function<void (const SearchResponse&)>;

    TavilyClient();
    ~TavilyClient();

    void setUserAccessToken (const juce::String& token);
    juce::String getUserAccessToken() const;
    /** A stored token that looks real (longer than 20 characters). */
    bool isApiKeyValid() const;

    void setAccessTokenProvider (TokenProvider provider);
    void setForcedRefreshTokenProvider (TokenProvider provider);

    /** Searches on the shared pool; the callback runs on the message thread unless the search
        was cancelled or the client shut down meanwhile. maxResults is clamped to 1...10. */
    void searchAsync (const juce::String& query, SearchCallback callback, int maxResults = 5, bool includeAnswer = true);

    /** Blocking form, on the calling thread (never the message thread). */
    SearchResponse search (const juce::String& query, int maxResults = 5, bool includeAnswer = true);

    /** Silences every earlier search and aborts the ones on the wire. */
    void cancelRequests();

    /** Stops accepting work and silences everything still queued. */
    void beginShutdown();

    bool isRequestInProgress() const noexcept { return activeRequests.load() > 0; }

    /** Connections that another thread may need to cancel. */
    void registerInputStream (juce::InputStream* stream);
    /** Ends a connection of this client: unlists it, cancels it and deletes it. */
    void shutdownTrackedInputStream (std::unique_ptr<juce::InputStream>& stream);
    void cancelTrackedInputStreams();

    /** Reads the proxy's answer (the search provider's object). */
    static SearchResponse parseResponseBody (const juce::String& body);

    const SharedWorkerServices::JobGroupPtr& getJobGroup() const noexcept { return jobGroup; }

private:
    class TavilySearchJob;

    SearchResponse performSearch (const juce::String& query, int maxResults, bool includeAnswer, std::uint64_t epoch);
    juce::String askProvider (const TokenProvider TavilyClient::* which) const;

    mutable std::mutex stateLock;
    juce::String userAccessToken;
    TokenProvider accessTokenProvider;
    TokenProvider forcedRefreshTokenProvider;

    const juce::String searchEndpoint;

    std::atomic<int> activeRequests { 0 };
    SharedRequestEpoch searchEpoch = std::make_shared<RequestEpoch>();
    SharedWorkerServices::JobGroupPtr jobGroup = std::make_shared<SharedWorkerServices::JobGroup>();
    SharedAliveFlag alive = makeAliveFlag();

    // A search belongs to the chat turn that asked for it: its connections are chat work.
    ChatConnectionTracker connections;

    JUCE_DECLARE_NON_COPYABLE (TavilyClient)
};
