#pragma once

#include <juce_core/juce_core.h>

namespace httplib { struct Response; }

/** Passes chat requests on to an OpenAI-compatible model server (a local one, typically), so the
    plug-in can be tried with real answers and no account. The request is first reduced to what
    such servers accept: the measurements become a system message, audio parts a short note, and
    "max_tokens" accompanies "max_completion_tokens". Streams are relayed as they arrive, and the
    upstream's Retry-After, x-request-id and x-ratelimit-* headers are passed on with its answer.

    Threading: called on the local service's request threads; holds no state between calls. */
class UpstreamForwarder
{
public:
    /** baseUrl ends before "/chat/completions", e.g. "http://127.0.0.1:11434/v1". */
    UpstreamForwarder (const juce::String& baseUrl, const juce::String& apiKey, const juce::String& model);

    /** The body as the model server gets it. */
    juce::var adaptRequest (const juce::var& requestBody) const;

    /** A plain request: the upstream's status and body, or 502 when it cannot be reached. */
    void forward (const juce::var& requestBody, httplib::Response& res) const;

    /** A streamed request: the upstream's event stream relayed piece by piece. */
    void forwardStreaming (const juce::var& requestBody, httplib::Response& res) const;

private:
    juce::String origin;   // scheme://host[:port]
    juce::String path;     // path of the chat-completions endpoint
    juce::String apiKey;
    juce::String model;
};
