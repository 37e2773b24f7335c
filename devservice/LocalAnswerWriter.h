#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The answers the local service writes itself when no model server is plugged in: markdown that
    says what the request carried, a short mix report with a table when it carries measurements,
    titles and hidden summaries for the internal requests, and a small set of search results.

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

    /** A markdown mix report from a measurement text: the JSON record or the prompt block. */
    static juce::String mixReport (const juce::String& measurements);

    /** A non-streamed chat-completions answer. */
    static juce::var completionObject (const juce::String& text, const juce::String& model,
                                       int promptTokens, int completionTokens);

    /** The data payloads of a streamed answer (without "[DONE]"): the text in small deltas, a
        final event with the finish reason, then usage, model and cost. */
    static juce::StringArray streamEvents (const juce::String& text, const juce::String& model,
                                           int promptTokens, int completionTokens);

    /** True when a question asks for something current (latest releases, prices, this year...),
        which a model would look up with the web_search tool. */
    static bool asksForSomethingCurrent (const juce::String& question);

    /** A web_search tool call asking for query: streamed events (without "[DONE]") or a whole
        chat-completions answer. */
    static juce::StringArray toolCallEvents (const juce::String& query, const juce::String& model);
    static juce::var toolCallCompletion (const juce::String& query, const juce::String& model);

    /** The search proxy's answer object for a query. */
    static juce::var searchAnswer (const juce::String& query, int maxResults, bool includeAnswer);
};
