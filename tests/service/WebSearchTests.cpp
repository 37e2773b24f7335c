/*
 * Tests the web-search client against the in-process loopback service, with requests sent to
 * searchPath. gtest builds a new fixture per test, so each test gets its own service and a client
 * holding the dev token. TearDown begins shutdown before destroying the client. Tests script
 * replies to produce statuses, broken bodies, delays or upgrade verdicts, then check the recorded
 * requests and the error texts the client returns. The last tests show that cancelling or
 * destroying a client mid-request returns promptly and never calls back.
 */
#include "base/JsonText.h"
#include "service/ClientVersionHooks.h"
#include "service/LoopbackService.h"
#include "service/TavilyClient.h"

#include <thread>

using namespace testsupport;

namespace
{
    constexpr const char* searchPath = "/api/plugin/search";

    class WebSearch : public ::testing::Test
    {
    protected:
        // The service must have started before a client is made. The dev token is the one the
        // service accepts.
        void SetUp() override
        {
            ASSERT_TRUE (service.isStarted());
            client = std::make_unique<TavilyClient>();
            client->setUserAccessToken (DevService::defaultDevToken);
        }

        // client can already be null here, because one test resets it itself.
        void TearDown() override
        {
            if (client != nullptr)
                client->beginShutdown();
            client.reset();
        }

        /** The next search waits 3 s before it answers, and the test until it has arrived. */
        void startSlowSearch (int& calls)
        {
            auto slow = DevService::ScriptedReply::withStatus (200);
            slow.delayBeforeHeadersMs = 3000;
            service->script (searchPath, slow);
            client->searchAsync ("q", [&calls] (const TavilyClient::SearchResponse&) { ++calls; }, 5, true);
            ASSERT_TRUE (service->waitForRequests (searchPath, 1, 5000));
        }

        // Returns a void var when nothing has been sent to searchPath yet.
        juce::var lastSearchBody()
        {
            auto requests = service.get().getRequests (searchPath);
            return requests.empty() ? juce::var() : JsonText::parse (juce::String (requests.back().body));
        }

        LoopbackService service;
        std::unique_ptr<TavilyClient> client;
    };

    DevService::ScriptedReply replyWith (int status, const char* body)
    {
        DevService::ScriptedReply r;
        r.status = status;
        r.body = body;
        return r;
    }
}

TEST_F (WebSearch, ResultsArriveOnTheMessageThread)
{
    TavilyClient::SearchResponse response;
    bool called = false, onMessageThread = false;
    client->searchAsync ("best plate reverb settings", [&] (const TavilyClient::SearchResponse& r)
    {
        response = r;
        called = true;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }, 5, true);

    ASSERT_TRUE (runUntil ([&] { return called; }, 10000));
    EXPECT_TRUE (onMessageThread);
    ASSERT_TRUE (response.success) << response.error;
    EXPECT_EQ (response.query, "best plate reverb settings");
    EXPECT_TRUE (response.answer.isNotEmpty());
    ASSERT_FALSE (response.results.isEmpty());
    EXPECT_TRUE (response.results[0].url.startsWith ("https://"));
    EXPECT_GT (response.results[0].score, 0.0);
    EXPECT_GT (response.responseTime, 0.0);

    auto sent = service->getRequests (searchPath).at (0);
    EXPECT_EQ (sent.headers["Content-Type"], "application/json");
    EXPECT_EQ (sent.headers["Authorization"], juce::String ("Bearer ") + DevService::defaultDevToken);
    EXPECT_EQ (sent.headers["User-Agent"], "Tonehaven/1.0");
}

// Cases: 0 is raised to 1, 25 is capped at 10, and 5 passes unchanged. include_answer is sent as
// bool false, or as the string "basic" when true. equalsWithSameType rules out "false" or 0.
TEST_F (WebSearch, BodyClampsTheResultCountAndWritesTheAnswerFlag)
{
    struct Case { int maxResults; bool includeAnswer; int sentMax; juce::var sentAnswer; };
    const Case cases[] = { { 0, false, 1, false }, { 25, true, 10, "basic" }, { 5, true, 5, "basic" } };

    for (auto& c : cases)
    {
        client->search ("sidechain", c.maxResults, c.includeAnswer);
        auto body = lastSearchBody();
        EXPECT_EQ ((int) body["max_results"], c.sentMax);
        EXPECT_TRUE (body["include_answer"].equalsWithSameType (c.sentAnswer)) << body["include_answer"].toString();
        EXPECT_EQ (body["search_depth"].toString(), "basic");
        EXPECT_EQ (body["query"].toString(), "sidechain");
    }
}

// The stale token is rejected. The refresh provider gives a token the service accepts, and the
// search is sent once more, making two requests, and the client keeps the new token. When the
// refreshed token is also unknown, the search ends with the session-expired text.
TEST_F (WebSearch, RejectedTokenIsRefreshedOnce)
{
    client->setUserAccessToken ("stale-search-token");
    service->addAcceptedToken ("fresh-search-token-0123456789");
    client->setForcedRefreshTokenProvider ([] { return juce::String ("fresh-search-token-0123456789"); });

    auto r = client->search ("mastering chain", 5, true);
    EXPECT_TRUE (r.success) << r.error;
    EXPECT_EQ (client->getUserAccessToken(), "fresh-search-token-0123456789");
    EXPECT_TRUE (client->isApiKeyValid());
    EXPECT_EQ (service->countRequests (searchPath), 2);

    client->setUserAccessToken ("stale-again");
    client->setForcedRefreshTokenProvider ([] { return juce::String ("still-unknown"); });
    r = client->search ("mastering chain", 5, true);
    EXPECT_EQ (r.error, "Web search rejected: session expired. Please sign in again.");
}

// 429 has its own text, other non-200 statuses name the status, a 200 carrying an "error" field
// returns that text, and a 200 whose body is an array fails to parse.
TEST_F (WebSearch, FailuresCarryTheirOwnTexts)
{
    struct Case { DevService::ScriptedReply reply; const char* error; };
    const Case cases[] = {
        { replyWith (429, "{}"), "Web search rate-limited. Please retry in a moment." },
        { replyWith (403, "{}"), "Failed to reach web-search service (status 403)" },
        { replyWith (500, "{}"), "Failed to reach web-search service (status 500)" },
        { replyWith (200, R"({"error": "quota exhausted"})"), "quota exhausted" },
        { replyWith (200, "[1, 2]"), "Failed to parse Tavily API response" },
    };

    for (auto& c : cases)
    {
        service->script (searchPath, c.reply);
        auto r = client->search ("q", 5, true);
        EXPECT_FALSE (r.success);
        EXPECT_EQ (r.error, c.error);
    }

    TavilyClient anonymous;
    EXPECT_EQ (anonymous.search ("q", 5, true).error, juce::String::fromUTF8 ("Not signed in \u2014 web search requires an active session."));
}

// The hooks are reset right after the search so later tests do not inherit them. The body of the
// 426 reply reaches the handler as is, and exactly one request shows no retry followed.
TEST_F (WebSearch, UpgradeRequiredReachesTheHandlerAndEndsTheSearch)
{
    const char* verdict = R"({"status": "required", "latest_version": "9.9.9", "minimum_version": "9.0.0"})";
    service->script (searchPath, replyWith (426, verdict));

    juce::StringArray handed;
    ClientVersionHooks::install ([] { return juce::String ("1.4.2"); },
                                 [&handed] (const juce::String& body) { handed.add (body); });
    auto r = client->search ("q", 5, true);
    ClientVersionHooks::reset();

    EXPECT_FALSE (r.success);
    EXPECT_EQ (r.error, "Failed to reach web-search service (status 426)");
    EXPECT_EQ (handed, juce::StringArray (juce::String (verdict)));
    EXPECT_EQ (service->countRequests (searchPath), 1);
}

// Nothing answers on port 1, so no status is received and the error reports status 0.
TEST_F (WebSearch, NoConnectionReportsStatusZero)
{
    pointClientsAt ("http://127.0.0.1:1");
    TavilyClient offline;
    offline.setUserAccessToken ("token");
    EXPECT_EQ (offline.search ("q", 5, true).error, "Failed to reach web-search service (status 0)");
}

// The 2 s wait is shorter than the 3 s delay, so passing shows the connection was aborted. Pumping
// the message loop afterwards shows no callback was queued. The anonymous client is cancelled
// right after starting and stays silent too.
TEST_F (WebSearch, CancelledSearchesStaySilent)
{
    int calls = 0;
    startSlowSearch (calls);
    client->cancelRequests();
    ASSERT_TRUE (client->getJobGroup()->waitFor (2000)); // the connection was aborted, not waited out
    pump (200);
    EXPECT_EQ (calls, 0);

    TavilyClient anonymous;
    anonymous.searchAsync ("q", [&] (const TavilyClient::SearchResponse&) { ++calls; }, 5, true);
    anonymous.cancelRequests();
    pump (200);
    EXPECT_EQ (calls, 0);
}

// The 2.5 s limit is below the 3 s reply delay, so the destructor must end the job rather than
// wait for the reply. runUntil keeps the test thread busy until the clean-up thread finishes.
TEST_F (WebSearch, DestroyingTheClientDuringASearchDoesNotHang)
{
    int calls = 0;
    startSlowSearch (calls);

    // The destructor runs on a clean-up thread while the job is still on the wire.
    std::atomic<bool> destroyed { false };
    std::thread reaper ([this, &destroyed] { client.reset(); destroyed = true; });
    const bool finishedInTime = runUntil ([&] { return destroyed.load(); }, 2500);
    reaper.join();

    EXPECT_TRUE (finishedInTime);
    pump (100);
    EXPECT_EQ (calls, 0);
}
