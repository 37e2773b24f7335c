/*
 * Sends one blocking HTTP request per send() call and records each live connection in tracked,
 * under lock, so cancelAll() on another thread can cancel them. The owner's shared alive flag
 * blocks new requests and is polled by each connection through stopWhen.
 */
#include "account/AuthRequests.h"

#include "base/JsonText.h"
#include "service/HttpConnection.h"

#include <algorithm>

AuthRequests::AuthRequests (SharedAliveFlag ownerAlive) : alive (std::move (ownerAlive)) {}

AuthRequests::~AuthRequests()
{
    cancelAll();
}

AuthRequests::Response AuthRequests::send (const juce::String& method, const juce::String& url, const juce::String& headers,
                                           const juce::String& body, int timeoutMs)
{
    HttpConnection::Options options;
    options.method = method;
    options.headers = headers;
    if (body.isNotEmpty())
        options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    options.timeoutMs = timeoutMs;
    auto flag = alive;
    options.stopWhen = [flag] { return ! flag->load(); };

    HttpConnection connection (url, std::move (options));
    {
        std::lock_guard<std::mutex> l (lock);
        // Checking the flag under the same lock as the registration means a connection is either
        // refused here or already in tracked when cancelAll takes the lock.
        if (! alive->load())
            return {};
        tracked.push_back (&connection);
    }

    Response response;
    if (connection.connect() && ! connection.hasFailed())
    {
        response.connected = true;
        response.status = connection.getStatusCode();
        juce::MemoryBlock bytes;
        connection.readIntoMemoryBlock (bytes, maxBodyBytes);
        // A failed body read turns the response back into not connected, so json is left void.
        if (! connection.hasFailed())
            response.json = JsonText::parse (bytes.toString());
        else
            response.connected = false;
    }

    // The connection lives in this stack frame, so it leaves tracked before returning; otherwise
    // cancelAll could reach a destroyed object.
    std::lock_guard<std::mutex> l (lock);
    tracked.erase (std::remove (tracked.begin(), tracked.end(), &connection), tracked.end());
    return response;
}

void AuthRequests::cancelAll()
{
    std::lock_guard<std::mutex> l (lock);
    for (auto* c : tracked)
        c->cancel();
}
