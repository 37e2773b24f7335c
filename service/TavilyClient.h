#pragma once

#include "service/RequestEpoch.h"
#include "service/SharedWorkerServices.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

/** Runs the web searches the chat model asks for, through the service's search proxy.

    Threading: searches run as jobs on the shared pool in this client's JobGroup; results are
    posted to the message thread while the client is alive and the search epoch unchanged. The
    token lives under the state lock. */
class TavilyClient
{
public:
    using TokenProvider = std::function<juce::String()>;

    TavilyClient();
    ~TavilyClient();

    void setUserAccessToken (const juce::String& token);
    juce::String getUserAccessToken() const;
    bool isApiKeyValid() const;

    void setAccessTokenProvider (TokenProvider provider);
    void setForcedRefreshTokenProvider (TokenProvider provider);

    /** Silences every earlier search. */
    void cancelRequests();

    void beginShutdown();

    const SharedWorkerServices::JobGroupPtr& getJobGroup() const noexcept { return jobGroup; }

private:
    mutable std::mutex stateLock;
    juce::String userAccessToken;
    TokenProvider accessTokenProvider;
    TokenProvider forcedRefreshTokenProvider;

    SharedRequestEpoch searchEpoch = std::make_shared<RequestEpoch>();
    SharedWorkerServices::JobGroupPtr jobGroup = std::make_shared<SharedWorkerServices::JobGroup>();
    SharedAliveFlag alive = makeAliveFlag();

    JUCE_DECLARE_NON_COPYABLE (TavilyClient)
};
