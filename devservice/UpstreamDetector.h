#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Finds an OpenAI-compatible model server: asks "GET <base>/models" and reads the model names
    from its {"data": [{"id": ...}]} list. With nothing configured, the local service looks for
    one on this computer at the ports such servers use by default.

    Threading: blocking calls on the calling thread; no state. */
class UpstreamDetector
{
public:
    /** The ports local model servers listen on out of the box, in the order they are tried. */
    static std::vector<int> defaultPorts();

    static constexpr int defaultLimitMs = 300;

    struct Found
    {
        juce::String baseUrl;          // e.g. "http://127.0.0.1:11434/v1"
        juce::StringArray models;      // as listed, possibly none
    };

    /** The models listed at baseUrl (which ends before "/models"), or nothing when it could not
        be reached within limitMs or did not answer with a models list. The key goes along as a
        bearer token when not empty. */
    static std::optional<juce::StringArray> listModels (const juce::String& baseUrl, const juce::String& apiKey, int limitMs);

    /** The first of ports on 127.0.0.1 that answers with a models list; skipPort (the caller's
        own) is never asked. */
    static std::optional<Found> detect (const std::vector<int>& ports, int limitMs, int skipPort);
};
