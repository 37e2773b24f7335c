#include "base/JsonText.h"
#include "service/ClientVersionHooks.h"
#include "service/LoopbackService.h"
#include "update/UpdateChecker.h"

using namespace testsupport;

namespace
{
    constexpr const char* chatPath = "/api/chat";

    juce::String deltaEvent (const juce::String& text)
    {
        return "{\"choices\":[{\"delta\":{\"content\":" + JsonText::quoted (text) + "}}]}";
    }

    class ChatStreaming : public ChatClientTest
    {
    protected:
        std::shared_ptr<StreamProbe> streamAndWait (const OpenAIClient::ChatRequest& request, bool withToolCalls = false)
        {
            auto probe = startStream (*client, request, withToolCalls);
            EXPECT_TRUE (runUntil ([&] { return probe->finished(); }, 15000));
            pump (50); // anything arriving after the final callback would be a fault
            EXPECT_EQ (probe->finalCalls, 1);
            EXPECT_FALSE (probe->offMessageThread);
            return probe;
        }

        /** Waits, without running the message loop, until the client's jobs have all ended. */
        bool waitForJobsWithoutPumping (int timeoutMs = 10000)
        {
            return client->getJobGroup()->waitFor (timeoutMs);
        }
    };

    /** Occupies one thread of the shared pool until released. */
    class BlockerJob final : public juce::ThreadPoolJob
    {
    public:
        BlockerJob (juce::WaitableEvent& releaseEvent, std::atomic<int>& runningCount)
            : juce::ThreadPoolJob ("blocker"), release (releaseEvent), running (runningCount) {}

        JobStatus runJob() override
        {
            ++running;
            release.wait (20000);
            return jobHasFinished;
        }

    private:
        juce::WaitableEvent& release;
        std::atomic<int>& running;
    };
}

TEST_F (ChatStreaming, LocalAnswerStreamsWithModeAndUsage)
{
    auto probe = streamAndWait (userRequest ("How wide should the pads be?"));

    EXPECT_TRUE (probe->completed) << probe->error;
    EXPECT_TRUE (probe->text.contains ("**Stereo width:**")) << probe->text;
    EXPECT_EQ (probe->modes, juce::StringArray ("local"));
    EXPECT_EQ (client->getUsageTracker().requestCount.load(), 1);
    EXPECT_FALSE (client->isRequestInProgress());
    EXPECT_EQ (client->getListedJobCount(), 0);

    auto sent = service->getRequests (chatPath).at (0);
    EXPECT_EQ (sent.headers["Accept"], "text/event-stream");
    auto body = JsonText::parse (juce::String (sent.body));
    EXPECT_TRUE ((bool) body["stream"]);
    EXPECT_TRUE ((bool) body["stream_options"]["include_usage"]);
}

TEST_F (ChatStreaming, LinesAndCharactersCutAcrossReadsArriveOnce)
{
    const std::string stream = ": keep-alive comment\n"
                               "event: message\n"
                               "data: " + deltaEvent ("Cut mid-line, ").toStdString() + "\n\n"
                               "data: not json at all\n\n"
                               "data: " + deltaEvent (juce::String::fromUTF8 ("then \xe2\x82\xac and \xf0\x9f\x8e\xb9.")).toStdString() + "\n\n"
                               "data: [DONE]\n\n";

    const auto midLine = stream.find ("mid-line") + 3;
    const auto midEuro = stream.find ('\xe2') + 1;
    const auto midEmoji = stream.find ('\xf0') + 2;

    DevService::ScriptedReply reply;
    reply.contentType = "text/event-stream";
    reply.chunks = DevService::splitAt (stream, { midLine, midEuro, midEmoji }, 40);
    service->script (chatPath, reply);

    auto probe = streamAndWait (userRequest ("hi"));
    EXPECT_TRUE (probe->completed) << probe->error;
    EXPECT_EQ (probe->text, juce::String::fromUTF8 ("Cut mid-line, then \xe2\x82\xac and \xf0\x9f\x8e\xb9."));
}

TEST_F (ChatStreaming, ToolCallDeltasAreMergedInIndexOrder)
{
    auto toolDelta = [] (int index, const char* id, const char* arguments)
    {
        return juce::String ("{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":") + juce::String (index)
               + ",\"id\":\"" + id + "\",\"function\":{\"name\":\"web_search\",\"arguments\":" + JsonText::quoted (arguments) + "}}]}}]}";
    };
    const juce::StringArray events { toolDelta (1, "call_b", "{\"query\":"), toolDelta (0, "call_a", "{\"query\":\"plate reverb\"}"),
                                     toolDelta (1, "", "\"tape delay\"}"),
                                     "{\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}" };

    service->script (chatPath, DevService::ScriptedReply::eventStream (events));
    auto probe = streamAndWait (userRequest ("search please"), true);

    ASSERT_TRUE (probe->gotToolCalls) << probe->error;
    ASSERT_EQ (probe->toolCalls.size(), 2);
    EXPECT_EQ (probe->toolCalls[0].id, "call_a");
    EXPECT_EQ (probe->toolCalls[0].arguments, "{\"query\":\"plate reverb\"}");
    EXPECT_EQ (probe->toolCalls[1].id, "call_b");
    EXPECT_EQ (probe->toolCalls[1].name, "web_search");
    EXPECT_EQ (probe->toolCalls[1].arguments, "{\"query\":\"tape delay\"}");

    // Without a tool-call handler the same answer simply completes.
    service->script (chatPath, DevService::ScriptedReply::eventStream (events));
    auto plain = streamAndWait (userRequest ("search please"));
    EXPECT_TRUE (plain->completed);
}

TEST_F (ChatStreaming, StreamClosedWithoutDoneIsANetworkFailure)
{
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ deltaEvent ("Half an ans"), deltaEvent ("wer") }, false, 30));

    auto probe = streamAndWait (userRequest ("hi"));
    EXPECT_EQ (probe->text, "Half an answer");
    EXPECT_FALSE (probe->completed);
    EXPECT_EQ (probe->error, "Couldn't reach Tonehaven. Please check your internet connection and try again.");
    EXPECT_EQ (service->countRequests (chatPath), 1); // a dropped stream is never retried
}

TEST_F (ChatStreaming, ManyDeltasWrittenAtOnceReachTheWindowInAFewCalls)
{
    juce::StringArray events;
    juce::String expected;
    for (int i = 0; i < 500; ++i)
    {
        auto piece = "w" + juce::String (i) + " ";
        events.add (deltaEvent (piece));
        expected += piece;
    }
    service->script (chatPath, DevService::ScriptedReply::eventStream (events));

    auto probe = startStream (*client, userRequest ("hi"));
    ASSERT_TRUE (waitForJobsWithoutPumping());
    ASSERT_TRUE (runUntil ([&] { return probe->finished(); }));

    EXPECT_TRUE (probe->completed) << probe->error;
    EXPECT_EQ (probe->text, expected);
    EXPECT_GE (probe->chunkCalls, 1);
    EXPECT_LE (probe->chunkCalls, 3);
}

TEST_F (ChatStreaming, FailedConnectionsAreRetriedBeforeTheyAreReported)
{
    DevService::ScriptedReply wrongType;
    wrongType.body = R"({"choices": [{"message": {"content": "not a stream"}}]})";

    struct Case { const char* name; std::vector<DevService::ScriptedReply> replies; const char* error; int requests; };
    auto statuses = [] (std::vector<int> codes)
    {
        std::vector<DevService::ScriptedReply> replies;
        for (auto c : codes)
            replies.push_back (DevService::ScriptedReply::withStatus (c));
        return replies;
    };

    const Case cases[] = {
        { "400 cannot change on a second try", statuses ({ 400, 400, 400, 400 }),
          "Couldn't reach Tonehaven. Please try again in a moment. (400)", 1 },
        { "neither can 404", statuses ({ 404, 404, 404, 404 }),
          "Couldn't reach Tonehaven. Please try again in a moment. (404)", 1 },
        { "408 is retried", statuses ({ 408, 408 }), "", 3 },
        { "429 is retried", statuses ({ 429 }), "", 2 },
        { "a 200 that is not an event stream", { wrongType, wrongType, wrongType, wrongType },
          "Couldn't reach Tonehaven. Please check your internet connection and try again.", 4 },
        { "recovers on the last attempt", statuses ({ 502, 503, 504 }), "", 4 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service->clearRequests();
        service->clearScripts();
        for (auto& r : c.replies)
            service->script (chatPath, r);

        auto probe = streamAndWait (userRequest ("hi"));
        EXPECT_EQ (probe->error, c.error);
        EXPECT_EQ (probe->completed, juce::String (c.error).isEmpty());
        EXPECT_EQ (service->countRequests (chatPath), c.requests);
    }
}

TEST_F (ChatStreaming, RetryAfterIsHonouredOnBusyAnswers)
{
    // The back-off of this client is 10 ms; the service asks for a second.
    auto busy = DevService::ScriptedReply::withStatus (503);
    busy.headers.set ("Retry-After", "1");
    service->script (chatPath, busy);

    const auto started = juce::Time::getMillisecondCounter();
    auto probe = streamAndWait (userRequest ("hi"));
    EXPECT_TRUE (probe->completed) << probe->error;
    EXPECT_EQ (service->countRequests (chatPath), 2);
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 950u);

    // Delays beyond 30 s, and dates, fall back to the back-off.
    EXPECT_EQ (OpenAIClient::retryDelayMs (503, "45", 250), 250);
    EXPECT_EQ (OpenAIClient::retryDelayMs (429, "Wed, 21 Oct 2026 07:28:00 GMT", 250), 250);
    EXPECT_EQ (OpenAIClient::retryDelayMs (429, "30", 250), 30000);
    EXPECT_EQ (OpenAIClient::retryDelayMs (500, "2", 250), 250);
}

TEST_F (ChatStreaming, UpgradeRequiredIsHandedToTheUpdateChecker)
{
    for (int i = 0; i < 4; ++i)
    {
        DevService::ScriptedReply tooOld;
        tooOld.status = 426;
        tooOld.body = R"({"status": "required", "latest_version": "7.7.7"})";
        service->script (chatPath, tooOld);
    }

    UpdateChecker::connectClients();
    auto probe = streamAndWait (userRequest ("hi"));
    EXPECT_EQ (probe->error, "A new version of Tonehaven is required. Please update to continue. (426)");
    EXPECT_EQ (service->countRequests (chatPath), 1) << "a second try cannot change it";
    EXPECT_EQ (UpdateChecker::getInstance()->snapshot().latestVersion, "7.7.7");
    ClientVersionHooks::reset();
}

TEST_F (ChatStreaming, RejectedTokenIsRefreshedOnce)
{
    client->setUserAccessToken ("stale");
    service->addAcceptedToken ("fresh-stream-token-0123456789");
    client->setForcedRefreshTokenProvider ([] { return juce::String ("fresh-stream-token-0123456789"); });

    auto probe = streamAndWait (userRequest ("hi"));
    EXPECT_TRUE (probe->completed) << probe->error;

    auto requests = service->getRequests (chatPath);
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].headers["Authorization"], "Bearer fresh-stream-token-0123456789");
}

TEST_F (ChatStreaming, CancelDuringBackOffReportsCancelledPromptly)
{
    client->setRetryPolicy (3, 5000);
    service->scriptStatuses (chatPath, { 503 });

    auto probe = startStream (*client, userRequest ("hi"));
    ASSERT_TRUE (service->waitForRequests (chatPath, 1, 5000));
    pump (100);

    const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
    client->cancelRequests();
    ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 5000));

    EXPECT_EQ (probe->error, "Request canceled");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - cancelledAt, 1000.0);
    EXPECT_EQ (service->countRequests (chatPath), 1);
}

TEST_F (ChatStreaming, JobCancelledWhileQueuedReportsNothing)
{
    juce::WaitableEvent release (true);
    std::atomic<int> running { 0 };
    auto blockers = std::make_shared<SharedWorkerServices::JobGroup>();
    const auto poolThreads = SharedWorkerServices::getInstrumentation().sharedPoolThreads;
    for (int i = 0; i < poolThreads; ++i)
        ASSERT_TRUE (SharedWorkerServices::submit (new BlockerJob (release, running), blockers));
    ASSERT_TRUE (runUntil ([&] { return running.load() == poolThreads; }));

    auto probe = startStream (*client, userRequest ("never sent"));
    client->cancelRequests();
    release.signal();
    blockers->wait();
    ASSERT_TRUE (waitForJobsWithoutPumping());
    pump (200);

    EXPECT_EQ (probe->finalCalls, 0);
    EXPECT_EQ (probe->chunkCalls, 0);
    EXPECT_EQ (service->countRequests (chatPath), 0);
    EXPECT_EQ (client->getListedJobCount(), 0);
}

TEST_F (ChatStreaming, NothingRunsAfterShutdownEvenWhenAlreadyQueued)
{
    auto probe = startStream (*client, userRequest ("hi"));
    ASSERT_TRUE (waitForJobsWithoutPumping()); // every callback is now waiting in the message queue

    client->beginShutdown();
    pump (200);

    EXPECT_EQ (probe->chunkCalls, 0);
    EXPECT_EQ (probe->finalCalls, 0);
    EXPECT_TRUE (probe->modes.isEmpty());
}

TEST_F (ChatStreaming, FailedUploadEndsTheStreamAndLeavesNoJobBehind)
{
    auto request = userRequest ("check my mix");
    request.audioFilePath = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("missing-mix.wav").getFullPathName();
    request.audioFormat = "wav";

    auto probe = streamAndWait (request);
    EXPECT_EQ (probe->error, "The audio file could not be found. Please attach it again.");
    EXPECT_EQ (client->getListedJobCount(), 0);
    EXPECT_FALSE (client->isRequestInProgress());
    EXPECT_EQ (service->countRequests (chatPath), 0);

    client->cancelRequests(); // must not touch the finished job
}
