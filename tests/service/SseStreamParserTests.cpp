/*
 * Drives the server-sent-event line parser the way a network read loop would. Raw byte pieces are
 * appended, the parser is checked for overflow, and complete lines are taken until none remain.
 * The tests cover which lines yield text, which metadata is kept when several events carry it, how
 * tool-call fragments are merged by index, and the limit on one unfinished line.
 */
#include "service/SseStreamParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    struct Outcome
    {
        juce::String text;
        size_t textBytes = 0;
        int textLines = 0;
        bool done = false;
        bool overflow = false;
    };

    /** Feeds the pieces one by one, taking every complete line after each, as the read loop does. */
    Outcome feed (SseStreamParser& parser, const std::vector<std::string>& pieces, bool keepText = true)
    {
        Outcome o;
        juce::String text;
        for (auto& piece : pieces)
        {
            // Overflow is checked right after each append, and feeding stops at the first one,
            // before any further line is taken.
            parser.append (piece.data(), piece.size());
            if (parser.isOverflowing())
            {
                o.overflow = true;
                break;
            }
            while (parser.takeLine (text))
            {
                // takeLine can hand back an empty string, and only non-empty results count as text
                // lines.
                if (text.isNotEmpty())
                {
                    // With keepText false, bytes and lines are counted without building the long
                    // stream's text.
                    if (keepText)
                        o.text += text;
                    o.textBytes += text.getNumBytesAsUTF8();
                    ++o.textLines;
                }
            }
        }
        o.done = parser.isDone();
        return o;
    }

    std::string delta (const std::string& content)
    {
        // The content is spliced in without escaping, and the event ends with a blank line.
        return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}\n\n";
    }
}

TEST (SseStreamParser, ReadsTextOnlyFromDataLinesWithJsonObjects)
{
    struct Case { const char* name; std::vector<std::string> pieces; const char* text; int textLines; bool done; };

    const std::string euro = "\xe2\x82\xac"; // one character, three bytes
    const std::string split = delta ("a line cut in two");
    const std::string utf8 = delta ("price: " + euro + "5");
    // cut falls one byte into the three-byte character, so the first piece ends in the middle of
    // it. The parser must hold those bytes until the rest arrives.
    const auto cut = utf8.find ('\xe2') + 1;

    // done is set only by a [DONE] data line. The field name must be lowercase "data", with or
    // without a space after the colon. A carriage return before the line feed is dropped. Payloads
    // that are not JSON objects give no text. Null content falls back to the audio transcript, and
    // a whole message counts like a delta. A line with no line feed yet yields nothing.
    const Case cases[] = {
        { "plain", { delta ("Hello"), delta (" world"), "data: [DONE]\n\n" }, "Hello world", 2, true },
        { "line cut across reads", { split.substr (0, 20), split.substr (20), "data: [DONE]\n" }, "a line cut in two", 1, true },
        { "character cut across reads", { utf8.substr (0, cut), utf8.substr (cut) }, "price: \xe2\x82\xac" "5", 1, false },
        { "carriage returns", { "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\r\n\r\ndata: [DONE]\r\n" }, "x", 1, true },
        { "comments, event lines, other fields", { ": keep-alive\n", "event: message\n", "id: 7\n", delta ("kept") }, "kept", 1, false },
        { "payloads that are not objects", { "data: not json\n", "data: [1,2]\n", "data: \"text\"\n", delta ("ok") }, "ok", 1, false },
        { "prefix in another case reads nothing", { "DATA: {\"choices\":[{\"delta\":{\"content\":\"no\"}}]}\n", "Data: [DONE]\n" }, "", 0, false },
        { "no space after the colon", { "data:{\"choices\":[{\"delta\":{\"content\":\"tight\"}}]}\ndata:[DONE]\n" }, "tight", 1, true },
        { "null content falls back to the transcript",
          { "data: {\"choices\":[{\"delta\":{\"content\":null,\"audio\":{\"transcript\":\"spoken\"}}}]}\n" }, "spoken", 1, false },
        { "a whole message instead of a delta", { "data: {\"choices\":[{\"message\":{\"content\":\"whole\"}}]}\n" }, "whole", 1, false },
        { "no line feed yet", { "data: {\"choices\":[{\"delta\":{\"content\":\"waiting\"}}]}" }, "", 0, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The second argument turns tool-call collection on or off. The tool-call test below
        // compares true with false.
        SseStreamParser parser ("gpt-4o-mini", false);
        auto o = feed (parser, c.pieces);
        EXPECT_EQ (o.text, juce::String::fromUTF8 (c.text));
        EXPECT_EQ (o.textLines, c.textLines);
        EXPECT_EQ (o.done, c.done);
    }
}

TEST (SseStreamParser, KeepsTheLastUsageModelCostAndFinishReason)
{
    SseStreamParser parser ("requested-model", false);
    // Later values replace earlier ones. finish_reason null does not clear a value, and events
    // without one keep "stop". The usage of 10/20/30 replaces the earlier 1/1/2, even though its
    // event has an empty choices list.
    feed (parser, {
        "data: {\"model\":\"served-model\",\"choices\":[{\"delta\":{\"content\":\"a\"},\"finish_reason\":null}]}\n",
        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n",
        "data: {\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":1,\"total_tokens\":2}}\n",
        "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":20,\"total_tokens\":30},\"x_tonehaven_cost_usd\":0.25}\n" });

    EXPECT_EQ (parser.getModel(), "served-model");
    EXPECT_EQ (parser.getFinishReason(), "stop");
    EXPECT_EQ (parser.getPromptTokens(), 10);
    EXPECT_EQ (parser.getCompletionTokens(), 20);
    EXPECT_EQ (parser.getTotalTokens(), 30);
    EXPECT_DOUBLE_EQ (parser.getCostUSD(), 0.25);

    // A cost sent as a string is not read, so cost stays -1. With no model in any event, the
    // requested name is kept.
    SseStreamParser unpriced ("requested-model", false);
    feed (unpriced, { "data: {\"x_tonehaven_cost_usd\":\"0.1\"}\n" });
    EXPECT_EQ (unpriced.getModel(), "requested-model");
    EXPECT_DOUBLE_EQ (unpriced.getCostUSD(), -1.0);
}

TEST (SseStreamParser, MergesToolCallDeltasByIndex)
{
    // Index 1 arrives first, yet results come out ordered by index. Argument fragments for one
    // index are joined, so "{\"qu" plus the rest gives the full query. Empty id and name fragments
    // keep the earlier values. The entries at 100000000 and -1 add nothing, which leaves two
    // calls.
    const std::vector<std::string> stream = {
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":1,\"id\":\"call_b\",\"function\":{\"name\":\"web_search\",\"arguments\":\"{\\\"query\\\":\"}}]}}]}\n",
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_a\",\"function\":{\"name\":\"web_search\",\"arguments\":\"{\\\"qu\"}}]}}]}\n",
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"ery\\\":\\\"reverb\\\"}\"}}]}}]}\n",
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":1,\"id\":\"\",\"function\":{\"name\":\"\",\"arguments\":\"\\\"eq\\\"}\"}}]}}]}\n",
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":100000000,\"id\":\"absurd\"},{\"index\":-1,\"id\":\"negative\"}]}}]}\n",
        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n",
        "data: [DONE]\n" };

    SseStreamParser parser ("m", true);
    EXPECT_TRUE (feed (parser, stream).done);

    auto& calls = parser.getToolCalls();
    ASSERT_EQ (calls.size(), 2);
    EXPECT_EQ (calls[0].id, "call_a");
    EXPECT_EQ (calls[0].name, "web_search");
    EXPECT_EQ (calls[0].arguments, "{\"query\":\"reverb\"}");
    EXPECT_EQ (calls[1].id, "call_b");
    EXPECT_EQ (calls[1].name, "web_search");
    EXPECT_EQ (calls[1].arguments, "{\"query\":\"eq\"}");
    EXPECT_EQ (parser.getFinishReason(), "tool_calls");

    SseStreamParser ignoring ("m", false);
    feed (ignoring, stream);
    EXPECT_TRUE (ignoring.getToolCalls().isEmpty());
}

TEST (SseStreamParser, GivesUpOnALineLongerThanOneMebibyte)
{
    SseStreamParser parser ("m", false);
    const std::string start = "data: {\"choices\":[{\"delta\":{\"content\":\"";
    std::vector<std::string> pieces { start };
    // Pieces of 2048 bytes are added until the total passes maxPendingBytes. None contains a line
    // feed, so the pending line grows past the limit.
    for (size_t sent = start.size(); sent <= SseStreamParser::maxPendingBytes; sent += 2048)
        pieces.push_back (std::string (2048, 'x'));

    auto o = feed (parser, pieces);
    EXPECT_TRUE (o.overflow);
    EXPECT_FALSE (o.done);

    // Lines of normal length never pile up, however long the stream.
    SseStreamParser longStream ("m", false);
    // 3000 lines of 400 bytes each come to 1,200,000 bytes of text, more than the limit. There is
    // still no overflow, because taken lines leave the buffer, and fewer than 1000 bytes are
    // pending afterwards.
    std::vector<std::string> many (3000, delta (std::string (400, 'y')));
    auto longOutcome = feed (longStream, many, false);
    EXPECT_FALSE (longOutcome.overflow);
    EXPECT_EQ (longOutcome.textBytes, 3000u * 400u);
    EXPECT_LT (longStream.getPendingBytes(), 1000u);
}
