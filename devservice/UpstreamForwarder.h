#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace httplib { struct Response; }

/** Passes chat requests on to an OpenAI-compatible model server (a local one, typically), so the
    plug-in can be tried with real answers and no account. The request is first reduced to what
    such servers accept: the measurements become a system message (with the findings hook's lines
    after them), audio parts a short note, and "max_tokens" accompanies "max_completion_tokens".
    Streams are relayed as they arrive, and the upstream's Retry-After, x-request-id and
    x-ratelimit-* headers are passed on with its answer.

    A model server that fails before its answer starts (no connection, a 5xx status, nothing
    within the first-byte limit, or a first answer that is not JSON, not an event stream or has no
    choices) leaves the response untouched and says why, so that the caller can answer itself.
    Only the headers and the first line of a stream are waited for; a failure after that ends the
    relayed stream as it would end without a fallback.

    Threading: called on the local service's request threads; holds no state between calls. */
class UpstreamForwarder
{
public:
    /** Extra lines for the model's measurement message, made from the measurement text the
        client sent; empty adds nothing. */
    using FindingsHook = std::function<juce::String (const juce::String& measurements)>;

    static constexpr int defaultFirstByteLimitMs = 60000;

    /** What became of one request. */
    struct Outcome
    {
        bool answered = false;     // the model server's answer (or its own 4xx error) went out
        juce::String failure;      // otherwise why not, e.g. "connection refused"
        juce::String model;        // the model that answered
    };

    /** baseUrl ends before "/chat/completions", e.g. "http://127.0.0.1:11434/v1". */
    UpstreamForwarder (const juce::String& baseUrl, const juce::String& apiKey, const juce::String& model,
                       int firstByteLimitMs = defaultFirstByteLimitMs, FindingsHook findings = {});

    /** The body as the model server gets it. */
    juce::var adaptRequest (const juce::var& requestBody) const;

    /** A plain request: the upstream's status and body. */
    Outcome forward (const juce::var& requestBody, httplib::Response& res) const;

    /** A streamed request: the upstream's event stream relayed piece by piece. */
    Outcome forwardStreaming (const juce::var& requestBody, httplib::Response& res) const;

    /** scheme://host[:port] of the model server. */
    const juce::String& getOrigin() const noexcept { return origin; }

    /** The line that goes before a local answer given instead of the model server's. */
    juce::String fallbackNote (const Outcome& outcome) const;

private:
    juce::String origin;   // scheme://host[:port]
    juce::String path;     // path of the chat-completions endpoint
    juce::String apiKey;
    juce::String model;
    int firstByteLimitMs;
    FindingsHook findings;

    juce::String modelFor (const juce::var& requestBody) const;
    juce::String connectionFailure (int error, double elapsedMs) const;
};
