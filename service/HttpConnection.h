#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** One HTTP request and its response body, read as a stream: the web input stream of every
    service client.

    It is built on libcurl directly rather than on juce::WebInputStream, whose Linux back end
    drops the first response header, only returns from connect() once the first body byte has
    arrived, and reports upload progress as int. Here connect() returns as soon as the final
    status line and headers are in, every header is kept, and a cancel from another thread wakes
    the waiting thread at once.

    Threading: construction, connect(), read() and destruction happen on one thread (the worker
    that owns the request). cancel() may be called from any other thread for as long as the
    object exists; the owner must make sure that a cancelling thread never races the deletion
    (the clients do this with their stream lock). */
class HttpConnection final : public juce::InputStream
{
public:
    struct Options
    {
        juce::String method { "POST" };   // a request without body and method "GET" sends none
        juce::String headers;             // raw header lines, each ending in CR LF
        juce::MemoryBlock body;
        int timeoutMs = 30000;            // connection time-out, and the longest stall tolerated
        int maxRedirects = 5;
        /** Asked at least every 250 ms while connect() or read() wait; true cancels the request,
            for owners that cannot reach the connection from another thread (a pool job polling
            its shouldExit()). Called on the thread that runs the request. */
        std::function<bool()> stopWhen;
    };

    /** Sent fraction of the request body: bytes sent so far and the body's size. Returning false
        aborts the transfer. */
    using ProgressCallback = std::function<bool (juce::int64 sent, juce::int64 total)>;

    HttpConnection (const juce::String& url, Options options);
    ~HttpConnection() override;

    /** Sends the request and waits for the final response's status and headers. True when a
        response arrived; false when no connection was made, the transfer failed before a
        response, it was cancelled, or the progress callback asked to stop. An address that is
        not secure (ServiceEndpoints::isSecureAddress) is not contacted at all. Called once. */
    bool connect (ProgressCallback progress = nullptr);

    /** Status of the response, 0 when there is none. */
    int getStatusCode() const noexcept;

    /** Response headers; names compare without case. CR and LF never appear in a value. */
    juce::StringPairArray getResponseHeaders() const;
    juce::String getResponseHeader (const juce::String& name) const;

    /** Aborts the request; any thread. connect() and read() return promptly afterwards. */
    void cancel();
    bool isCancelled() const noexcept;

    /** True once the transfer ended with an error or was cancelled. */
    bool hasFailed() const noexcept;

    //==============================================================================
    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (HttpConnection)
};
