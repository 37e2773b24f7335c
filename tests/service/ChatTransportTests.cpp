#include "service/ClientVersionHooks.h"
#include "service/LoopbackService.h"
#include "update/UpdateChecker.h"

#include <thread>

using namespace testsupport;

namespace
{
    constexpr const char* chatPath = "/api/chat";

    class ChatTransport : public ChatClientTest
    {
    protected:
        /** Runs the blocking request on a worker, as the pool would, and times it. */
        OpenAIClient::ChatResponse sendTimed (const OpenAIClient::ChatRequest& request, double& elapsedMs)
        {
            OpenAIClient::ChatResponse response;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            std::thread worker ([&] { response = client->sendChatRequest (request); });
            worker.join();
            elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
            return response;
        }
    };

    class RecordingListener final : public OpenAIClient::Listener
    {
    public:
        void chatReplyReceived (const juce::String& text) override { replies.add (text); }
        juce::StringArray replies;
    };
}

TEST_F (ChatTransport, RetriesServerErrorsWithDoublingBackOff)
{
    client->setRetryPolicy (3, 500);
    service->scriptStatuses (chatPath, { 503, 503, 503, 200 });

    double elapsed = 0;
    auto r = sendTimed (userRequest ("Is my kick too loud?"), elapsed);

    EXPECT_TRUE (r.success) << r.error;
    EXPECT_EQ (r.errorCode, OpenAIClient::ChatResponse::None);
    EXPECT_TRUE (r.content.contains ("a language model")) << r.content; // the local answer to a question it has no guidance for
    EXPECT_EQ (service->countRequests (chatPath), 4);
    EXPECT_GE (elapsed, 3400.0); // 500 + 1000 + 2000 ms of back-off
    EXPECT_LT (elapsed, 15000.0);
}

TEST_F (ChatTransport, FinalStatusDecidesTextCodeAndRetries)
{
    struct Case { std::vector<int> statuses; const char* error; int code; int requests; };
    const Case cases[] = {
        { { 503, 503, 503, 503 }, "Tonehaven is having trouble right now. Please try again in a moment. (503)", 3, 4 },
        { { 429, 429, 429, 429 }, "Tonehaven is busy right now. Please wait a moment and try again. (429)", 2, 4 },
        { { 400 }, "Couldn't reach Tonehaven. Please try again in a moment. (400)", 4, 1 },
        { { 404 }, "Couldn't reach Tonehaven. Please try again in a moment. (404)", 4, 1 },
        { { 500, 400 }, "Couldn't reach Tonehaven. Please try again in a moment. (400)", 4, 2 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        service->clearRequests();
        service->scriptStatuses (chatPath, c.statuses);

        auto r = client->sendChatRequest (userRequest ("hi"));
        EXPECT_FALSE (r.success);
        EXPECT_EQ (r.error, c.error);
        EXPECT_EQ (r.errorCode, c.code);
        EXPECT_EQ (service->countRequests (chatPath), c.requests);
    }
}

TEST_F (ChatTransport, NoConnectionIsRetriedAndReportedAsNetworkError)
{
    pointClientsAt ("http://127.0.0.1:1");
    OpenAIClient offline;
    offline.setUserAccessToken ("token");
    offline.setRetryPolicy (1, 10);

    auto r = offline.sendChatRequest (userRequest ("hi"));
    EXPECT_EQ (r.error, "Couldn't reach Tonehaven. Please check your internet connection and try again.");
    EXPECT_EQ (r.errorCode, OpenAIClient::ChatResponse::NetworkError);
}

TEST_F (ChatTransport, UpgradeRequiredReachesTheUpdateChecker)
{
    DevService::ScriptedReply tooOld;
    tooOld.status = 426;
    tooOld.body = R"({"status": "required", "latest_version": "9.9.9", "minimum_version": "9.0.0"})";
    service->script (chatPath, tooOld);

    // Whoever installs the hooks decides the reported version and gets the refusal's body.
    juce::StringArray handed;
    ClientVersionHooks::install ([] { return juce::String ("1.4.2"); },
                                 [&handed] (const juce::String& body) { handed.add (body); });
    auto r = client->sendChatRequest (userRequest ("hi"));
    ClientVersionHooks::reset();

    EXPECT_EQ (r.errorCode, OpenAIClient::ChatResponse::UpgradeRequired);
    EXPECT_EQ (r.error, "A new version of Tonehaven is required. Please update to continue. (426)");
    EXPECT_EQ (service->countRequests (chatPath), 1);
    EXPECT_EQ (handed, juce::StringArray (juce::String (tooOld.body)));
    const auto sent = service->getRequests (chatPath);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].headers["X-Plugin-Version"], "1.4.2");

    // Connected the way the processor connects them, the update checker gets the verdict and
    // applies it on the message thread.
    service->script (chatPath, tooOld);
    UpdateChecker::connectClients();
    client->sendChatRequest (userRequest ("hi"));
    ClientVersionHooks::reset();
    EXPECT_TRUE (testsupport::runUntil ([] { return UpdateChecker::getInstance()->snapshot().status == 3; }));
    auto snapshot = UpdateChecker::getInstance()->snapshot();
    EXPECT_EQ (snapshot.status, 3);
    EXPECT_EQ (snapshot.latestVersion, "9.9.9");
}

TEST_F (ChatTransport, RejectedTokenIsRefreshedOnceWithoutUsingAnAttempt)
{
    // One attempt only: the retry after the refresh must not count as one.
    client->setRetryPolicy (0, 10);
    client->setUserAccessToken ("stale-token-that-the-service-does-not-know");
    service->addAcceptedToken ("fresh-token-0123456789abcdef");
    int refreshes = 0;
    client->setForcedRefreshTokenProvider ([&refreshes] { ++refreshes; return juce::String ("fresh-token-0123456789abcdef"); });

    auto r = client->sendChatRequest (userRequest ("hi"));
    EXPECT_TRUE (r.success) << r.error;
    EXPECT_EQ (refreshes, 1);
    EXPECT_EQ (client->getUserAccessToken(), "fresh-token-0123456789abcdef");

    auto requests = service->getRequests (chatPath);
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].headers["Authorization"], "Bearer stale-token-that-the-service-does-not-know");
    EXPECT_EQ (requests[1].headers["Authorization"], "Bearer fresh-token-0123456789abcdef");
}

TEST_F (ChatTransport, SecondRejectionEndsWithSessionExpired)
{
    client->setUserAccessToken ("stale");
    client->setForcedRefreshTokenProvider ([] { return juce::String ("also-unknown"); });

    auto r = client->sendChatRequest (userRequest ("hi"));
    EXPECT_EQ (r.error, "Your session has expired. Please sign in again. (401)");
    EXPECT_EQ (r.errorCode, OpenAIClient::ChatResponse::AuthError);
    EXPECT_EQ (service->countRequests (chatPath), 2);

    service->clearRequests();
    client->setForcedRefreshTokenProvider ([] { return juce::String(); });
    service->scriptStatuses (chatPath, { 403 });
    r = client->sendChatRequest (userRequest ("hi"));
    EXPECT_EQ (r.error, "Your session has expired. Please sign in again. (403)");
    EXPECT_EQ (service->countRequests (chatPath), 1);
}

TEST_F (ChatTransport, BadBodiesAreNotRetried)
{
    struct Case { const char* body; const char* error; };
    const Case cases[] = {
        { R"({"error": {"message": "model overloaded"}})", "API Error: model overloaded" },
        { R"({"choices": []})", "Unexpected response format from Tonehaven API" },
        { "not json", "Unexpected response format from Tonehaven API" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        service->clearRequests();
        DevService::ScriptedReply reply;
        reply.body = c.body;
        service->script (chatPath, reply);

        auto r = client->sendChatRequest (userRequest ("hi"));
        EXPECT_EQ (r.error, c.error);
        EXPECT_EQ (r.errorCode, OpenAIClient::ChatResponse::InvalidResponse);
        EXPECT_EQ (service->countRequests (chatPath), 1);
    }
}

TEST_F (ChatTransport, ReplyIsMeteredAndSentWithTheHeaders)
{
    OpenAIClient::ChatRequest request = userRequest ("hello");
    request.extraHeaders = "x-tonehaven-prev-mode: local\r\n";

    auto r = client->sendChatRequest (request);
    ASSERT_TRUE (r.success) << r.error;
    EXPECT_GT (r.totalTokens, 0);
    EXPECT_EQ (client->getUsageTracker().requestCount.load(), 1);
    EXPECT_TRUE (client->getUsageTracker().lastCostFromServer.load());

    auto sent = service->getRequests (chatPath).at (0);
    EXPECT_EQ (sent.headers["Content-Type"], "application/json");
    EXPECT_EQ (sent.headers["User-Agent"], "Tonehaven/1.0.0");
    EXPECT_EQ (sent.headers["X-Plugin-Version"], "1.0.0");
    EXPECT_EQ (sent.headers["X-Plugin-OS"], ServiceEndpoints::platformTag());
    EXPECT_EQ (sent.headers["x-tonehaven-prev-mode"], "local");
    EXPECT_FALSE (sent.headers["Accept"].contains ("text/event-stream"));
    EXPECT_EQ (juce::String (sent.body), OpenAIClient::serialiseBody (request.toVar()));
}

TEST_F (ChatTransport, CancelDuringBackOffEndsTheWaitAtOnce)
{
    client->setRetryPolicy (3, 5000);
    service->scriptStatuses (chatPath, { 503 });

    OpenAIClient::ChatResponse r;
    double returnedAt = 0;
    std::thread worker ([&]
    {
        r = client->sendChatRequest (userRequest ("hi"));
        returnedAt = juce::Time::getMillisecondCounterHiRes();
    });

    ASSERT_TRUE (service->waitForRequests (chatPath, 1, 5000));
    juce::Thread::sleep (100); // well inside the 5 s back-off
    const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
    client->cancelRequests();
    worker.join();

    EXPECT_EQ (r.error, "Request canceled");
    EXPECT_EQ (r.errorCode, OpenAIClient::ChatResponse::Cancelled);
    EXPECT_LT (returnedAt - cancelledAt, 1000.0);
    EXPECT_EQ (service->countRequests (chatPath), 1);
}

TEST_F (ChatTransport, AsyncRepliesArriveOnTheMessageThreadAndReachListeners)
{
    RecordingListener listener;
    client->addListener (&listener);

    OpenAIClient::ChatResponse reply;
    bool called = false, onMessageThread = false;
    client->sendChatRequestAsync (userRequest ("async question"), [&] (const OpenAIClient::ChatResponse& r)
    {
        reply = r;
        called = true;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    });

    ASSERT_TRUE (runUntil ([&] { return called; }, 10000));
    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (reply.success);
    ASSERT_EQ (listener.replies.size(), 1);
    EXPECT_EQ (listener.replies[0], reply.content);
    EXPECT_EQ (client->getListedJobCount(), 0);
    client->removeListener (&listener);
}

TEST_F (ChatTransport, WithoutCredentialsNothingIsSent)
{
    OpenAIClient anonymous;
    EXPECT_EQ (anonymous.sendChatRequest (userRequest ("hi")).error, "Not authenticated");

    OpenAIClient::ChatResponse reply;
    bool called = false;
    anonymous.sendChatRequestAsync (userRequest ("hi"), [&] (const OpenAIClient::ChatResponse& r) { reply = r; called = true; });
    ASSERT_TRUE (runUntil ([&] { return called; }));
    EXPECT_EQ (reply.error, "Not authenticated");
    EXPECT_EQ (reply.errorCode, OpenAIClient::ChatResponse::AuthError);

    juce::String streamError;
    anonymous.streamChatRequest (userRequest ("hi"), nullptr, nullptr, [&] (const juce::String& e) { streamError = e; });
    ASSERT_TRUE (runUntil ([&] { return streamError.isNotEmpty(); }));
    EXPECT_EQ (streamError, "Not authenticated. Please sign in.");
    EXPECT_EQ (service->countRequests (chatPath), 0);
}

TEST_F (ChatTransport, CancellingChatsLeavesBackgroundRequestsRunning)
{
    DevService::ScriptedReply slow = DevService::ScriptedReply::withStatus (200);
    slow.delayBeforeHeadersMs = 400;
    service->script (chatPath, slow);
    service->script (chatPath, slow);

    int chatCalls = 0;
    OpenAIClient::ChatResponse background;
    bool backgroundDone = false;
    client->sendChatRequestAsync (userRequest ("chat"), [&] (const OpenAIClient::ChatResponse&) { ++chatCalls; });
    client->sendChatRequestAsync (userRequest ("title"), [&] (const OpenAIClient::ChatResponse& r)
    {
        background = r;
        backgroundDone = true;
    }, OpenAIClient::CancelScope::Background);

    ASSERT_TRUE (service->waitForRequests (chatPath, 2, 5000));
    client->cancelRequests();

    ASSERT_TRUE (runUntil ([&] { return backgroundDone; }, 10000));
    EXPECT_TRUE (background.success) << background.error;
    pump (300);
    EXPECT_EQ (chatCalls, 0);
}

TEST (FriendlyHttpErrorMessage, CoversEveryStatusClass)
{
    struct Case { int status; const char* text; };
    const Case cases[] = {
        { 0, "Couldn't reach Tonehaven. Please check your internet connection and try again." },
        { -1, "Couldn't reach Tonehaven. Please try again in a moment." },
        { 401, "Your session has expired. Please sign in again. (401)" },
        { 403, "Your session has expired. Please sign in again. (403)" },
        { 426, "A new version of Tonehaven is required. Please update to continue. (426)" },
        { 429, "Tonehaven is busy right now. Please wait a moment and try again. (429)" },
        { 500, "Tonehaven is having trouble right now. Please try again in a moment. (500)" },
        { 599, "Tonehaven is having trouble right now. Please try again in a moment. (599)" },
        { 600, "Couldn't reach Tonehaven. Please try again in a moment. (600)" },
        { 302, "Couldn't reach Tonehaven. Please try again in a moment. (302)" },
    };

    for (auto& c : cases)
        EXPECT_EQ (OpenAIClient::friendlyHttpErrorMessage (c.status), c.text) << c.status;
}
