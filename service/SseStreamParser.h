#pragma once

#include "service/OpenAIClient.h"

#include <juce_core/juce_core.h>

#include <string>

/** Reads the server-sent event stream of a streamed chat answer. Bytes are appended as they
    arrive; complete lines are then taken one at a time, so the caller can stop between any two
    lines. A line cut in two by the network (even inside a UTF-8 character) is only read once its
    line feed has arrived.

    Threading: one instance per stream, used by one thread. */
class SseStreamParser
{
public:
    /** The most bytes of one unfinished line that are held before the stream is given up. */
    static constexpr size_t maxPendingBytes = 1048576;

    /** A model that asks for more parallel tool calls than this is not believed. */
    static constexpr int maxToolCalls = 128;

    /** defaultModel is reported when the stream names none; tool-call deltas are only
        accumulated when collectToolCalls is set. */
    SseStreamParser (const juce::String& defaultModel, bool collectToolCalls);

    void append (const void* data, size_t numBytes);

    /** Bytes received but not yet taken as lines. */
    size_t getPendingBytes() const noexcept       { return buffer.size() - readPos; }
    bool isOverflowing() const noexcept           { return getPendingBytes() > maxPendingBytes; }

    /** Takes one complete line and interprets it. Returns false when no complete line is
        buffered. textOut receives the answer text the line carried (often empty). */
    bool takeLine (juce::String& textOut);

    /** "[DONE]" was seen. */
    bool isDone() const noexcept                  { return done; }

    int getPromptTokens() const noexcept          { return promptTokens; }
    int getCompletionTokens() const noexcept      { return completionTokens; }
    int getTotalTokens() const noexcept           { return totalTokens; }
    const juce::String& getModel() const noexcept { return model; }
    /** Cost the service reported, or -1 when it did not. */
    double getCostUSD() const noexcept            { return costUSD; }
    const juce::String& getFinishReason() const noexcept { return finishReason; }
    const juce::Array<OpenAIClient::ToolCall>& getToolCalls() const noexcept { return toolCalls; }

private:
    juce::String interpretLine (const juce::String& line);
    juce::String interpretEvent (const juce::var& event);
    void mergeToolCallDelta (const juce::var& delta);

    std::string buffer;
    size_t readPos = 0;
    size_t scanPos = 0;

    bool collectToolCalls;
    bool done = false;
    int promptTokens = 0, completionTokens = 0, totalTokens = 0;
    juce::String model;
    double costUSD = -1.0;
    juce::String finishReason;
    juce::Array<OpenAIClient::ToolCall> toolCalls;
};
