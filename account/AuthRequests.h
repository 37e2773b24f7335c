#pragma once

#include "base/RequestEpoch.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

class HttpConnection;

/** The sign-in session's requests to the service and the authentication service. Every open
    request is tracked so that shutdown can cancel it from another thread; none is started once
    the owner's alive flag is false.

    Threading: send() runs on worker threads (several at once); cancelAll() from any thread. */
class AuthRequests
{
public:
    struct Response
    {
        bool connected = false;   ///< a response arrived
        int status = 0;
        juce::var json;           ///< the parsed body; void when it is not JSON
    };

    explicit AuthRequests (SharedAliveFlag ownerAlive);
    ~AuthRequests();

    /** method and url with the header lines (each ending in CR LF), an optional body and the
        connection time-out. */
    Response send (const juce::String& method, const juce::String& url, const juce::String& headers,
                   const juce::String& body, int timeoutMs);

    /** Cancels every request in progress. */
    void cancelAll();

    /** Bodies longer than this are not read: no answer of these endpoints is anywhere near. */
    static constexpr int maxBodyBytes = 1024 * 1024;

private:
    SharedAliveFlag alive;
    std::mutex lock;
    std::vector<HttpConnection*> tracked;

    JUCE_DECLARE_NON_COPYABLE (AuthRequests)
};
