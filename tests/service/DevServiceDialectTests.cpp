// The local service as a standard chat-completions client sees it: answer identity, usage only
// when asked for, the error shape, the models list, methods and paths, and the headers relayed
// from an upstream model server.
#include "base/JsonText.h"
#include "service/HttpConnection.h"
#include "service/LoopbackService.h"

#include <set>

using namespace testsupport;

namespace
{
    struct Reply
    {
        int status = 0;
        juce::StringPairArray headers;
        juce::String body;

        juce::var json() const { return JsonText::parse (body); }

        /** The data payloads of an event stream, "[DONE]" included. */
        juce::StringArray events() const
        {
            juce::StringArray payloads;
            for (auto& line : juce::StringArray::fromLines (body))
                if (line.startsWith ("data: "))
                    payloads.add (line.substring (6));
            return payloads;
        }
    };

    Reply send (const juce::String& url, const juce::String& method, const juce::String& body,
                const juce::String& authorization = juce::String ("Bearer ") + DevService::defaultDevToken)
    {
        HttpConnection::Options o;
        o.method = method;
        if (authorization.isNotEmpty())
            o.headers << "Authorization: " << authorization << "\r\n";
        if (body.isNotEmpty())
        {
            o.headers << "Content-Type: application/json\r\n";
            o.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        }
        o.timeoutMs = 5000;

        HttpConnection connection (url, std::move (o));
        Reply r;
        if (! connection.connect())
            return r;
        r.status = connection.getStatusCode();
        r.headers = connection.getResponseHeaders();
        r.body = connection.readEntireStreamAsString();
        return r;
    }

    juce::String chatBody (const juce::String& question, bool stream, const juce::String& streamOptions = {})
    {
        // The web_search tool is offered, so a question about something current gets a tool call.
        juce::String body = R"({"model": "test-model", "messages": [{"role": "user", "content": )" + JsonText::quoted (question)
                            + R"(}], "tools": [{"type": "function", "function": {"name": "web_search"}}])";
        if (stream)
            body << R"(, "stream": true)";
        if (streamOptions.isNotEmpty())
            body << R"(, "stream_options": )" << streamOptions;
        return body + "}";
    }

    constexpr const char* plainQuestion = "How do I glue a mix bus?";
    constexpr const char* currentQuestion = "What are the latest reverb plugins?";

    /** message, type, code and param are all there, as that dialect writes them. */
    void expectDialectError (const Reply& r, int status, const juce::var& param = {})
    {
        EXPECT_EQ (r.status, status) << r.body;
        EXPECT_TRUE (r.headers["Content-Type"].startsWith ("application/json")) << r.headers.getDescription();
        const auto body = r.json();
        auto* error = body["error"].getDynamicObject();
        ASSERT_NE (error, nullptr) << r.body;
        EXPECT_TRUE (error->getProperty ("message").toString().isNotEmpty());
        EXPECT_EQ (error->getProperty ("type").toString(), status >= 500 ? "server_error" : "invalid_request_error");
        EXPECT_TRUE (error->hasProperty ("code"));
        EXPECT_TRUE (error->hasProperty ("param"));
        EXPECT_EQ (JsonText::toString (error->getProperty ("param"), true), JsonText::toString (param, true)) << r.body;
    }

    class DevServiceDialect : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (service.isStarted()); }

        juce::String url (const char* path) { return service->getOrigin() + path; }

        LoopbackService service;
    };
}

TEST_F (DevServiceDialect, EveryAnswerAndChunkCarriesItsIdCreatedAndModel)
{
    std::set<juce::String> ids;
    const auto minimumCreated = juce::Time::currentTimeMillis() / 1000 - 5;

    for (auto* question : { plainQuestion, currentQuestion })
    {
        SCOPED_TRACE (question);
        const auto plain = send (url ("/v1/chat/completions"), "POST", chatBody (question, false));
        ASSERT_EQ (plain.status, 200) << plain.body;
        const auto streamed = send (url ("/v1/chat/completions"), "POST", chatBody (question, true, R"({"include_usage": true})"));
        ASSERT_EQ (streamed.status, 200) << streamed.body;

        std::vector<juce::var> objects { plain.json() };
        auto events = streamed.events();
        ASSERT_EQ (events[events.size() - 1], "[DONE]");
        events.remove (events.size() - 1);
        for (auto& e : events)
            objects.push_back (JsonText::parse (e));
        ASSERT_GE (objects.size(), 3u);

        for (auto& o : objects)
        {
            EXPECT_TRUE (o["id"].toString().startsWith ("chatcmpl-")) << JsonText::toString (o, true);
            EXPECT_GT (o["id"].toString().length(), 20);
            EXPECT_TRUE (o["created"].isInt() || o["created"].isInt64());
            EXPECT_GE ((juce::int64) o["created"], minimumCreated);
            EXPECT_EQ (o["model"].toString(), "test-model");
        }
        // One id for all chunks of a stream, a new one for every answer.
        for (size_t i = 2; i < objects.size(); ++i)
            EXPECT_EQ (objects[i]["id"], objects[1]["id"]);
        ids.insert (objects[0]["id"].toString());
        ids.insert (objects[1]["id"].toString());
    }
    EXPECT_EQ (ids.size(), 4u);
}

TEST_F (DevServiceDialect, UsageComesOnlyWhenTheStreamAsksForIt)
{
    struct Case { const char* name; const char* question; const char* streamOptions; bool usage; };
    const Case cases[] = {
        { "answer, no options", plainQuestion, "", false },
        { "answer, usage not asked for", plainQuestion, R"({"include_usage": false})", false },
        { "answer, usage asked for", plainQuestion, R"({"include_usage": true})", true },
        { "tool call, no options", currentQuestion, "", false },
        { "tool call, usage asked for", currentQuestion, R"({"include_usage": true})", true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = send (url ("/v1/chat/completions"), "POST", chatBody (c.question, true, c.streamOptions));
        ASSERT_EQ (r.status, 200) << r.body;
        auto events = r.events();
        ASSERT_GE (events.size(), 3);
        EXPECT_EQ (events[events.size() - 1], "[DONE]");

        int usageChunks = 0;
        for (auto& e : events)
            usageChunks += JsonText::parse (e).hasProperty ("usage") ? 1 : 0;
        EXPECT_EQ (usageChunks, c.usage ? 1 : 0);

        // The usage chunk is the last before "[DONE]", with an empty choices list.
        const auto last = JsonText::parse (events[events.size() - 2]);
        if (c.usage)
        {
            ASSERT_NE (last["choices"].getArray(), nullptr);
            EXPECT_TRUE (last["choices"].getArray()->isEmpty());
            EXPECT_GT ((int) last["usage"]["total_tokens"], 0);
        }
        else
        {
            EXPECT_NE (last["choices"][0]["finish_reason"].toString(), "");
        }
    }

    for (auto* question : { plainQuestion, currentQuestion })
    {
        const auto plain = send (url ("/v1/chat/completions"), "POST", chatBody (question, false)).json();
        EXPECT_GT ((int) plain["usage"]["total_tokens"], 0) << question;
        EXPECT_EQ ((int) plain["usage"]["total_tokens"],
                   (int) plain["usage"]["prompt_tokens"] + (int) plain["usage"]["completion_tokens"]);
    }
    EXPECT_EQ (send (url ("/v1/chat/completions"), "POST", chatBody (currentQuestion, false)).json()["choices"][0]["finish_reason"].toString(),
               "tool_calls");
}

TEST_F (DevServiceDialect, MalformedMessagesAndRefusalsAnswerWithTheDialectsErrorBody)
{
    struct Case { const char* name; const char* body; juce::var param; };
    const Case cases[] = {
        { "no messages", R"({"model": "m", "messages": []})", "messages" },
        { "messages not a list", R"({"model": "m", "messages": "hello"})", "messages" },
        { "a message that is a number", R"({"messages": [{"role": "user", "content": "hi"}, 7]})", "messages[1]" },
        { "a message that is a string", R"({"messages": ["hi"]})", "messages[0]" },
        { "a message that is a list", R"({"messages": [[{"role": "user"}]]})", "messages[0]" },
        { "a message without role", R"({"messages": [{"content": "hi"}]})", "messages[0].role" },
        { "not an object", R"([1, 2])", {} },
        { "not JSON", "{", {} },
    };
    for (auto* path : { "/v1/chat/completions", "/api/chat" })
        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (path) + ": " + c.name);
            expectDialectError (send (url (path), "POST", c.body), 400, c.param);
        }

    const auto unauthorised = send (url ("/v1/chat/completions"), "POST", chatBody (plainQuestion, false), "Bearer someone-elses");
    expectDialectError (unauthorised, 401);
    EXPECT_EQ (unauthorised.json()["error"]["code"].toString(), "invalid_api_key");

    service->scriptStatuses ("/v1/chat/completions", { 503 });
    expectDialectError (send (url ("/v1/chat/completions"), "POST", chatBody (plainQuestion, false)), 503);
}

TEST_F (DevServiceDialect, ModelsListMethodsUnknownPathsAndTheBearerScheme)
{
    const auto models = send (url ("/v1/models"), "GET", {});
    ASSERT_EQ (models.status, 200) << models.body;
    EXPECT_EQ (models.json()["object"].toString(), "list");
    EXPECT_EQ (models.json()["data"][0]["id"].toString(), "gpt-4o-mini");
    EXPECT_EQ (models.json()["data"][0]["object"].toString(), "model");
    expectDialectError (send (url ("/v1/models"), "GET", {}, {}), 401);

    // The health path names the program to a caller without a token (scripts probe the port).
    const auto health = send (url ("/health"), "GET", {}, {});
    ASSERT_EQ (health.status, 200) << health.body;
    EXPECT_EQ (health.json()["service"].toString(), "tonehaven-devservice");
    DevService other;
    ASSERT_TRUE (other.start());
    const auto otherHealth = send (other.getOrigin() + "/health", "GET", {}, {});
    EXPECT_EQ (otherHealth.json()["instance"].toString().length(), 32);
    EXPECT_NE (otherHealth.json()["instance"].toString(), health.json()["instance"].toString());
    other.stop();

    struct Case { const char* method; const char* path; int status; const char* allow; };
    const Case cases[] = {
        { "GET", "/v1/chat/completions", 405, "POST" },
        { "PUT", "/api/chat", 405, "POST" },
        { "DELETE", "/api/plugin/search", 405, "POST" },
        { "POST", "/v1/models", 405, "GET" },
        { "POST", "/health", 405, "GET" },
        { "GET", "/storage/upload/abc", 405, "PUT" },
        { "GET", "/v1/nothing-here", 404, "" },
        { "POST", "/v1/completions", 404, "" },
        { "GET", "/", 404, "" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.method) + " " + c.path);
        const auto r = send (url (c.path), c.method, juce::String (c.method) == "GET" ? juce::String() : juce::String ("{}"));
        expectDialectError (r, c.status);
        EXPECT_EQ (r.headers["Allow"], c.allow);
    }

    for (auto* scheme : { "Bearer", "bearer", "BEARER", "bEaReR" })
        EXPECT_EQ (send (url ("/v1/chat/completions"), "POST", chatBody (plainQuestion, false),
                         juce::String (scheme) + " " + DevService::defaultDevToken).status, 200) << scheme;
    for (auto* wrong : { "Basic tonehaven-local-dev-key-7f3a9c21", "Bearer", "Bearertonehaven-local-dev-key-7f3a9c21" })
        EXPECT_EQ (send (url ("/v1/chat/completions"), "POST", chatBody (plainQuestion, false), wrong).status, 401) << wrong;
}

TEST (DevServiceUpstream, ForwardingRelaysRetryRequestIdAndRateLimitHeaders)
{
    DevService::Options upstreamOptions;
    upstreamOptions.acceptedTokens.add ("upstream-key-0123456789abcdef");
    DevService upstream (upstreamOptions);
    ASSERT_TRUE (upstream.start());

    DevService::Options frontOptions;
    frontOptions.upstreamUrl = upstream.getOrigin() + "/v1";
    frontOptions.upstreamKey = "upstream-key-0123456789abcdef";
    frontOptions.upstreamModel = "local-model";
    DevService front (frontOptions);
    ASSERT_TRUE (front.start());

    auto scripted = [] (int status, bool streamed)
    {
        DevService::ScriptedReply r;
        if (status != 200)
            r = DevService::ScriptedReply::withStatus (status);
        else if (streamed)
            r = DevService::ScriptedReply::eventStream ({ R"({"choices":[{"delta":{"content":"hi"}}]})" });
        else
            r.body = R"({"choices":[{"message":{"role":"assistant","content":"hi"}}]})";
        r.headers.set ("Retry-After", "7");
        r.headers.set ("x-request-id", "req_0123");
        r.headers.set ("x-ratelimit-remaining-requests", "0");
        r.headers.set ("x-ratelimit-reset-tokens", "6m0s");
        r.headers.set ("x-upstream-private", "not for the client");
        return r;
    };

    for (int status : { 429, 200 })
        for (bool streamed : { false, true })
        {
            SCOPED_TRACE (juce::String (status) + (streamed ? " streamed" : " plain"));
            upstream.script ("/v1/chat/completions", scripted (status, streamed));
            const auto r = send (front.getOrigin() + "/v1/chat/completions", "POST", chatBody (plainQuestion, streamed));
            EXPECT_EQ (r.status, status) << r.body;
            EXPECT_EQ (r.headers["Retry-After"], "7");
            EXPECT_EQ (r.headers["x-request-id"], "req_0123");
            EXPECT_EQ (r.headers["x-ratelimit-remaining-requests"], "0");
            EXPECT_EQ (r.headers["x-ratelimit-reset-tokens"], "6m0s");
            EXPECT_FALSE (r.headers.containsKey ("x-upstream-private"));
        }

    const auto models = send (front.getOrigin() + "/v1/models", "GET", {});
    EXPECT_EQ (models.json()["data"][0]["id"].toString(), "local-model");

    front.stop();
    upstream.stop();
}
