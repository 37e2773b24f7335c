/*
 * Parses a server-sent event stream of chat completion chunks that arrives as raw bytes. append
 * buffers the bytes, and takeLine cuts off one complete line at a time and returns its text.
 * interpretLine and interpretEvent update the parser's state along the way: the done flag, model,
 * token usage, cost, finish reason and, when collecting, tool calls.
 */
#include "service/SseStreamParser.h"

#include "base/JsonText.h"
#include "base/Utf8Text.h"

#include <cstring>

SseStreamParser::SseStreamParser (const juce::String& defaultModel, bool collect)
    : collectToolCalls (collect), model (defaultModel)
{
}

void SseStreamParser::append (const void* data, size_t numBytes)
{
    // Taken lines are dropped in bulk, so a long stream never moves its tail byte by byte.
    if (readPos > 0 && readPos * 2 >= buffer.size())
    {
        // Example: with 1000 bytes buffered and readPos at 600, the first 600 bytes go and both
        // positions shift down by 600.
        buffer.erase (0, readPos);
        scanPos -= readPos;
        readPos = 0;
    }
    buffer.append (static_cast<const char*> (data), numBytes);
}

bool SseStreamParser::takeLine (juce::String& textOut)
{
    textOut = {};

    // scanPos remembers how far an earlier call searched without finding a line feed, so a partial
    // line is not scanned again after every append.
    const auto from = juce::jmax (readPos, scanPos);
    const auto* start = buffer.data() + from;
    const auto* lineFeed = static_cast<const char*> (std::memchr (start, '\n', buffer.size() - from));

    if (lineFeed == nullptr)
    {
        scanPos = buffer.size();
        return false;
    }

    const auto end = (size_t) (lineFeed - buffer.data());
    auto line = Utf8Text::fromBytes (buffer.data() + readPos, end - readPos);
    readPos = end + 1;
    scanPos = readPos;

    // Returns true for every complete line, even one yielding no text, so the caller keeps taking
    // lines until this returns false.
    textOut = interpretLine (line);
    return true;
}

juce::String SseStreamParser::interpretLine (const juce::String& rawLine)
{
    // Trimming the end drops a carriage return left by CRLF line endings.
    auto line = rawLine.trimEnd();
    if (! line.startsWithIgnoreCase ("data:"))
        return {};

    // The payload follows the first "data:" in exact case; a prefix written in another case
    // therefore leaves nothing to read.
    auto payload = line.fromFirstOccurrenceOf ("data:", false, false).trimStart();
    if (payload == "[DONE]")
    {
        done = true;
        return {};
    }

    auto event = JsonText::parse (payload);
    if (! event.isObject())
        return {};

    return interpretEvent (event);
}

juce::String SseStreamParser::interpretEvent (const juce::var& event)
{
    auto usage = event["usage"];
    if (usage.isObject())
    {
        promptTokens = (int) usage["prompt_tokens"];
        completionTokens = (int) usage["completion_tokens"];
        totalTokens = (int) usage["total_tokens"];
    }

    if (event.hasProperty ("model") && event["model"].isString())
        model = event["model"].toString();

    auto cost = event["x_tonehaven_cost_usd"];
    if (cost.isInt() || cost.isInt64() || cost.isDouble())
        costUSD = (double) cost;

    auto* choices = event["choices"].getArray();
    if (choices == nullptr || choices->isEmpty())
        return {};

    // Only the first choice is read.
    auto choice = choices->getReference (0);
    auto reason = choice["finish_reason"];
    if (reason.isString() && reason.toString().isNotEmpty())
        finishReason = reason.toString();

    auto delta = choice["delta"];
    if (delta.isObject())
    {
        if (collectToolCalls && delta["tool_calls"].isArray())
            mergeToolCallDelta (delta);
        // Streamed chunks carry a delta; the message branch below handles a chunk shaped like a
        // whole reply.
        return OpenAIClient::messageTextOf (delta);
    }

    return OpenAIClient::messageTextOf (choice["message"]);
}

void SseStreamParser::mergeToolCallDelta (const juce::var& delta)
{
    for (auto& item : *delta["tool_calls"].getArray())
    {
        if (! item.isObject())
            continue;

        // A tool call without an index goes to slot 0.
        const int slot = item.hasProperty ("index") ? (int) item["index"] : 0;

        // The list grows up to the slot a delta names; an absurd index must not allocate the
        // whole address space.
        if (slot < 0 || slot >= maxToolCalls)
            continue;

        while (toolCalls.size() <= slot)
            toolCalls.add ({});

        auto& call = toolCalls.getReference (slot);
        auto id = item["id"].toString();
        if (id.isNotEmpty())
            call.id = id;

        auto fn = item["function"];
        if (fn.isObject())
        {
            auto name = fn["name"].toString();
            if (name.isNotEmpty())
                call.name = name;
            // Arguments arrive in pieces and are joined in arrival order, while id and name are
            // overwritten only by non-empty values.
            call.arguments += fn["arguments"].toString();
        }
    }
}
