#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** Who wrote a chat answer, as a service may say in the "x-tonehaven-answered-by" response
    header: its own local advisor ("Local advisor") or a model ("model: <name>"). The header is
    optional; an answer without it says nothing about its author.

    Also keeps the value of the latest chat answer that arrived, for readers of streamed answers.

    Threading: the static functions anywhere; set() and latest() from any thread. */
class AnswerOrigin
{
public:
    static constexpr const char* headerName = "x-tonehaven-answered-by";
    static constexpr const char* localAdvisor = "Local advisor";

    /** The header value for an answer written by model; line breaks and other control
        characters are dropped, since they cannot travel in a header. */
    static juce::String forModel (const juce::String& model);

    /** What a reader is told: "answered by the local advisor", "answered by model llama3"; empty
        for an empty value. */
    static juce::String describe (const juce::String& headerValue);

    /** Remembers the header value of an answer that just arrived (empty when it had none). */
    void set (const juce::String& headerValue);
    juce::String latest() const;

private:
    mutable std::mutex lock;
    juce::String value;
};
