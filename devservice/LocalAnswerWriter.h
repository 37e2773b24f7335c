#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** The answers the local service writes itself when no model server is plugged in: the mix
    advisor's report when the request carries measurements, written mixing guidance for a question
    without a mix (or an honest line that a model is needed), titles and hidden summaries for the
    internal requests, and a small set of search results.

    Threading: pure functions of their arguments; any thread. */
class LocalAnswerWriter
{
public:
    struct Answer
    {
        juce::String text;
        juce::String mode;   // sent back as "x-tonehaven-mode"
        juce::String webSearchQuery; // when not empty, answer with a web_search tool call instead of text
    };

    /** Size in bytes of a stored upload, or -1 when the service has none under that path. */
    using UploadSizeLookup = std::function<juce::int64 (const juce::String& storagePath)>;

    static Answer write (const juce::var& requestBody, const juce::StringPairArray& requestHeaders,
                         const UploadSizeLookup& uploadSize);

    /** The advisor's markdown answer to question, from a measurement text: the JSON record or
        the prompt block. */
    static juce::String mixReport (const juce::String& measurements, const juce::String& question = {});

    /** What every answer object and every chunk of its stream carry: an id unique to the
        answer ("chatcmpl-" and random hex), its creation time in seconds and the model. */
    struct Identity
    {
        juce::String id;
        juce::int64 created = 0;
        juce::String model;

        static Identity make (const juce::String& model);
    };

    struct Usage
    {
        int promptTokens = 0;
        int completionTokens = 0;
    };

    /** A non-streamed chat-completions answer. */
    static juce::var completionObject (const juce::String& text, const Identity& identity, Usage usage);

    /** The data payloads of a streamed answer (without "[DONE]"): the text in small deltas, a
        final event with the finish reason, then, when usage is given (the client asked for it
        with "stream_options": {"include_usage": true}), a chunk without choices carrying usage
        and cost. */
    static juce::StringArray streamEvents (const juce::String& text, const Identity& identity,
                                           std::optional<Usage> usage);

    /** True when a question asks for something current (latest releases, prices, this year...),
        which a model would look up with the web_search tool. */
    static bool asksForSomethingCurrent (const juce::String& question);

    /** A web_search tool call asking for query: streamed events (without "[DONE]", with the
        usage chunk as for streamEvents) or a whole chat-completions answer. */
    static juce::StringArray toolCallEvents (const juce::String& query, const Identity& identity,
                                             std::optional<Usage> usage);
    static juce::var toolCallCompletion (const juce::String& query, const Identity& identity, Usage usage);

    /** The search proxy's answer object for a query. */
    static juce::var searchAnswer (const juce::String& query, int maxResults, bool includeAnswer);
};
