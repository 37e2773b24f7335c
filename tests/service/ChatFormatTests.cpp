#include "service/OpenAIClient.h"
#include "service/ServiceEndpoints.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
    OpenAIClient::Message userMessage (const juce::String& text)
    {
        return { "user", text };
    }

    juce::String bodyOf (const OpenAIClient::ChatRequest& r)
    {
        return OpenAIClient::serialiseBody (r.toVar());
    }
}

TEST (ChatRequestBody, PlainRequestHasExactlyThreeKeys)
{
    OpenAIClient::ChatRequest r;
    r.messages.add (userMessage ("How loud should a master be?"));

    EXPECT_EQ (bodyOf (r),
               "{\n"
               "  \"model\": \"gpt-4o-mini\",\n"
               "  \"messages\": [\n"
               "    {\n"
               "      \"role\": \"user\",\n"
               "      \"content\": \"How loud should a master be?\"\n"
               "    }\n"
               "  ],\n"
               "  \"max_completion_tokens\": 5000\n"
               "}");
}

TEST (ChatRequestBody, OptionalKeysFollowInFixedOrder)
{
    OpenAIClient::ChatRequest r;
    r.model = "gpt-4o-audio-preview";
    r.maxCompletionTokens = 8000;
    r.temperature = 0.2f;
    r.audioMeasurements = "MEASUREMENTS";
    r.modalities = { "text" };
    r.enableWebSearch = true;

    auto body = r.toVar();
    auto& props = body.getDynamicObject()->getProperties();
    juce::StringArray keys;
    for (int i = 0; i < props.size(); ++i)
        keys.add (props.getName (i).toString());

    EXPECT_EQ (keys.joinIntoString (","), "model,messages,max_completion_tokens,audio_measurements,modalities,tools");
    EXPECT_FALSE (bodyOf (r).contains ("temperature"));

    auto tool = body["tools"][0];
    EXPECT_EQ (tool["type"].toString(), "function");
    EXPECT_EQ (tool["function"]["name"].toString(), "web_search");
    EXPECT_EQ (tool["function"]["description"].toString(), OpenAIClient::webSearchToolDescription());
    EXPECT_EQ (OpenAIClient::serialiseBody (tool["function"]["parameters"]),
               "{\n"
               "  \"type\": \"object\",\n"
               "  \"properties\": {\n"
               "    \"query\": {\n"
               "      \"type\": \"string\",\n"
               "      \"description\": \"The search query to look up on the web\"\n"
               "    }\n"
               "  },\n"
               "  \"required\": [\n"
               "    \"query\"\n"
               "  ]\n"
               "}");
}

TEST (ChatRequestBody, ToolDescriptionNamesThreeEngineersAndKeepsTheFixedText)
{
    auto d = OpenAIClient::webSearchToolDescription();
    EXPECT_TRUE (d.startsWith ("Search the web for current information. You MUST call this tool when the user asks about: sample packs,"));
    EXPECT_TRUE (d.contains ("artist/engineer/producer-specific settings (e.g. "));
    EXPECT_TRUE (d.endsWith ("when in doubt about a real-world entity, search first instead of guessing."));
    auto names = d.fromFirstOccurrenceOf ("(e.g. ", false, false).upToFirstOccurrenceOf (")", false, false);
    EXPECT_EQ (juce::StringArray::fromTokens (names, ",", "").size(), 3);
    EXPECT_TRUE (d.contains (juce::String::fromUTF8 ("a real person \u2014 artists, producers")));
}

TEST (ChatRequestBody, PrebuiltMessageObjectsAreNotWrappedAgain)
{
    auto* call = new juce::DynamicObject();
    call->setProperty ("role", "tool");
    call->setProperty ("tool_call_id", "call_1");
    call->setProperty ("content", "R");

    OpenAIClient::Message m { "ignored", juce::var (call) };
    EXPECT_EQ (OpenAIClient::serialiseBody (m.toVar()),
               "{\n  \"role\": \"tool\",\n  \"tool_call_id\": \"call_1\",\n  \"content\": \"R\"\n}");

    auto* plain = new juce::DynamicObject();
    plain->setProperty ("type", "text");
    OpenAIClient::Message wrapped { "user", juce::var (plain) };
    EXPECT_EQ (wrapped.toVar()["role"].toString(), "user");
    EXPECT_EQ (wrapped.toVar()["content"]["type"].toString(), "text");
}

//==============================================================================
TEST (ChatHeaders, BearerTokenFallsBackFromProviderToStoredTokenToApiKey)
{
    struct Case { const char* provider; const char* stored; const char* key; const char* expectedBearer; };
    const Case cases[] = {
        { "prov", "stored", "key", "prov" },
        { "",     "stored", "key", "stored" },
        { "",     "",       "key", "key" },
        { "",     "",       "",    "" },
    };

    for (auto& c : cases)
    {
        OpenAIClient client;
        juce::String providerToken (c.provider);
        client.setAccessTokenProvider ([providerToken] { return providerToken; });
        client.setUserAccessToken (c.stored);
        client.setApiKey (c.key);

        OpenAIClient::ChatRequest r;
        EXPECT_EQ (client.makeHeaders (r, false),
                   juce::String ("Content-Type: application/json\r\nAuthorization: Bearer ") + c.expectedBearer
                       + "\r\nUser-Agent: Tonehaven/1.0.0\r\nX-Plugin-Version: 1.0.0\r\nX-Plugin-OS: " + ServiceEndpoints::builtIn().platformTag + "\r\n");
    }
}

TEST (ChatHeaders, ExtraHeadersThenAcceptForStreams)
{
    OpenAIClient client;
    client.setApiKey ("k");
    OpenAIClient::ChatRequest r;
    r.extraHeaders = "X-Tonehaven-Internal: image_memory_summary\r\n";

    EXPECT_EQ (client.makeHeaders (r, true),
               "Content-Type: application/json\r\nAuthorization: Bearer k\r\nUser-Agent: Tonehaven/1.0.0\r\n"
               "X-Plugin-Version: 1.0.0\r\nX-Plugin-OS: " + ServiceEndpoints::builtIn().platformTag + "\r\nX-Tonehaven-Internal: image_memory_summary\r\n"
               "Accept: text/event-stream\r\n");
}

//==============================================================================
TEST (ChatReply, FromJsonReadsContentTranscriptToolCallsAndErrors)
{
    struct Case
    {
        const char* body;
        bool success;
        const char* content;
        const char* error;
        int toolCalls;
    };
    const Case cases[] = {
        { R"({"choices":[{"message":{"role":"assistant","content":"hi"}}]})", true, "hi", "", 0 },
        { R"({"choices":[{"message":{"role":"assistant","content":null,"audio":{"transcript":"x"}}}]})", true, "x", "", 0 },
        { R"({"choices":[{"message":{"role":"assistant"}}]})", true, "", "", 0 },
        { R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function","function":{"name":"web_search","arguments":"{\"query\":\"q\"}"}}]}}]})", true, "", "", 1 },
        { R"({"error":{"message":"boom"}})", false, "", "boom", 0 },
        { R"({"error":"boom"})", false, "", "Unknown error", 0 },
        { R"({"choices":[]})", false, "", "Unexpected response format from Tonehaven API", 0 },
        { R"(not json)", false, "", "Unexpected response format from Tonehaven API", 0 },
    };

    for (auto& c : cases)
    {
        auto r = OpenAIClient::ChatResponse::fromJSON (c.body);
        EXPECT_EQ (r.success, c.success) << c.body;
        EXPECT_EQ (r.content, c.content) << c.body;
        EXPECT_EQ (r.text, r.content) << c.body;
        EXPECT_EQ (r.error, c.error) << c.body;
        EXPECT_EQ (r.toolCalls.size(), c.toolCalls) << c.body;
    }

    auto withCall = OpenAIClient::ChatResponse::fromJSON (cases[3].body);
    EXPECT_EQ (withCall.toolCalls[0].id, "c1");
    EXPECT_EQ (withCall.toolCalls[0].name, "web_search");
    EXPECT_EQ (withCall.toolCalls[0].arguments, "{\"query\":\"q\"}");
}

TEST (ChatReply, TransportReadingPrefixesApiErrorsAndChargesUsage)
{
    OpenAIClient client;

    auto err = client.interpretReplyBody (R"({"error":{"message":"quota"}})");
    EXPECT_FALSE (err.success);
    EXPECT_EQ (err.error, "API Error: quota");
    EXPECT_EQ (err.errorCode, OpenAIClient::ChatResponse::InvalidResponse);

    auto bad = client.interpretReplyBody (R"({"usage":{"total_tokens":5}})");
    EXPECT_EQ (bad.error, "Unexpected response format from Tonehaven API");
    EXPECT_EQ (client.getUsageTracker().requestCount.load(), 0);

    auto ok = client.interpretReplyBody (R"({"model":"gpt-4o-mini","usage":{"prompt_tokens":1000000,"completion_tokens":1000000,"total_tokens":2000000},"choices":[{"message":{"role":"assistant","content":"a"}}]})");
    EXPECT_TRUE (ok.success);
    EXPECT_EQ (ok.totalTokens, 2000000);
    EXPECT_EQ (ok.model, "gpt-4o-mini");
    EXPECT_NEAR (client.getUsageTracker().getTotalCost(), 0.75, 1e-12);
    EXPECT_FALSE (client.getUsageTracker().lastCostFromServer.load());

    client.interpretReplyBody (R"({"model":"gpt-4o-mini","x_tonehaven_cost_usd":0,"usage":{"prompt_tokens":1000000,"completion_tokens":1000000,"total_tokens":2000000},"choices":[{"message":{"content":"a"}}]})");
    EXPECT_NEAR (client.getUsageTracker().getTotalCost(), 0.75, 1e-12);
    EXPECT_TRUE (client.getUsageTracker().lastCostFromServer.load());

    // a cost that is not a number is unknown and replaced by the estimate
    client.interpretReplyBody (R"({"model":"gpt-4o","x_tonehaven_cost_usd":"0.5","usage":{"prompt_tokens":1000000,"completion_tokens":0,"total_tokens":1000000},"choices":[{"message":{"content":"a"}}]})");
    EXPECT_NEAR (client.getUsageTracker().getTotalCost(), 0.75 + 2.5, 1e-12);
    EXPECT_EQ (client.getUsageTracker().getLastModel(), "gpt-4o");
    EXPECT_EQ (client.getUsageTracker().requestCount.load(), 3);
}

//==============================================================================
TEST (TokenUsageTracker, PricesByFirstMatchingSubstringIgnoringCase)
{
    struct Case { const char* model; double in, out; };
    const Case cases[] = {
        { "gpt-audio-2025",          4.0,   24.0 },
        { "gpt-4o-mini",             0.15,  0.6 },
        { "GPT-4O-MINI-2024-07-18",  0.15,  0.6 },
        { "gpt-5.4-turbo",           2.5,   15.0 },
        { "gpt-4o-audio-preview",    2.5,   10.0 },
        { "GPT-4o",                  2.5,   10.0 },
        { "deepseek-v4-pro",         0.435, 0.87 },
        { "DeepSeek-V4-Flash",       0.14,  0.28 },
        { "deepseek-reasoner",       0.55,  2.19 },
        { "deepseek-chat",           0.27,  1.1 },
        { "claude-something",        2.5,   15.0 },
        { "",                        2.5,   15.0 },
    };
    for (auto& c : cases)
    {
        auto [in, out] = OpenAIClient::TokenUsageTracker::pricingFor (c.model);
        EXPECT_DOUBLE_EQ (in, c.in) << c.model;
        EXPECT_DOUBLE_EQ (out, c.out) << c.model;
    }
}

TEST (TokenUsageTracker, ConcurrentChargesSumExactly)
{
    OpenAIClient::TokenUsageTracker tracker;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&tracker] {
            for (int i = 0; i < 2500; ++i)
                tracker.addUsage (1, 1, 2, "  ", 0.25);
        });
    for (auto& t : threads)
        t.join();

    EXPECT_DOUBLE_EQ (tracker.getTotalCost(), 2500.0);
    EXPECT_EQ (tracker.requestCount.load(), 10000);
    EXPECT_EQ (tracker.totalTokens.load(), 20000);
    EXPECT_EQ (tracker.getLastModel(), ""); // a blank model never replaces the last one
}
