/*
 * Tests the shared worker services. Job groups track jobs submitted to one shared thread pool, and
 * a separate clean-up pool runs runCleanup work and the clients handed to ClientReaper. An exit
 * drain ends both. ProbeJob records, through a struct it shares with the test, when it starts,
 * whether it was asked to exit and when it is deleted. That lets a test watch a job after the pool
 * owns it. Tests whose effects are final for the process, the drain and JUCE's shutdown, run in
 * child processes through death tests.
 */
#include "base/ClientReaper.h"
#include "base/SharedWorkerServices.h"
#include "support/MessageLoop.h"
#include "support/SignalAtShutdown.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <thread>

using namespace SharedWorkerServices;

namespace
{
    /** A job that records its life and blocks until released or asked to exit. */
    class ProbeJob final : public juce::ThreadPoolJob
    {
    public:
        // The test and the job both hold Shared, so it outlives the job. It is the only way to
        // watch a job the pool owns and deletes.
        struct Shared
        {
            juce::WaitableEvent release;
            juce::WaitableEvent started;
            std::atomic<bool> deleted { false };
            std::atomic<bool> sawExitRequest { false };
            // This records the name of the job current during runJob. The waitFor test expects a
            // different name than "probe", so submit runs the probe inside a wrapper job.
            juce::String wrapperName;
        };

        explicit ProbeJob (std::shared_ptr<Shared> s, bool honourExit = true)
            : juce::ThreadPoolJob ("probe"), shared (std::move (s)), honoursExit (honourExit) {}
        ~ProbeJob() override { shared->deleted = true; }

        JobStatus runJob() override
        {
            if (auto* current = juce::ThreadPoolJob::getCurrentThreadPoolJob())
                shared->wrapperName = current->getJobName();
            shared->started.signal();
            // Release is polled every 5 ms so exit requests are noticed. With honoursExit false
            // the job keeps waiting after seeing one, standing in for a job that ignores
            // cancellation.
            while (! shared->release.wait (5))
            {
                if (shouldExit())
                {
                    shared->sawExitRequest = true;
                    if (honoursExit)
                        break;
                }
            }
            return jobHasFinished;
        }

    private:
        std::shared_ptr<Shared> shared;
        bool honoursExit;
    };
}

TEST (JobGroup, ClosedOrMissingGroupRefusesAndDeletesTheJob)
{
    // submit takes ownership even when it refuses. A closed group or a missing group still deletes
    // the job, and the outstanding count does not change. A null job is simply refused.
    auto group = std::make_shared<JobGroup>();
    group->closeAndCancel();

    const auto before = getInstrumentation().outstandingSharedJobs;
    auto shared = std::make_shared<ProbeJob::Shared>();
    EXPECT_FALSE (submit (new ProbeJob (shared), group));
    EXPECT_TRUE (shared->deleted.load());
    EXPECT_EQ (getInstrumentation().outstandingSharedJobs, before);

    auto other = std::make_shared<ProbeJob::Shared>();
    EXPECT_FALSE (submit (new ProbeJob (other), nullptr));
    EXPECT_TRUE (other->deleted.load());
    EXPECT_FALSE (submit (nullptr, group));
}

TEST (JobGroup, WaitForReportsWhetherJobsFinishedInTime)
{
    auto group = std::make_shared<JobGroup>();
    auto shared = std::make_shared<ProbeJob::Shared>();
    // This job ignores exit requests, so only release ends it. waitFor(200) therefore times out,
    // and waitFor(5000) succeeds after the releaser signals at about 100 ms.
    ASSERT_TRUE (submit (new ProbeJob (shared, false), group));
    ASSERT_TRUE (shared->started.wait (5000));

    EXPECT_EQ (group->getOutstandingJobCount(), 1);
    EXPECT_FALSE (group->waitFor (200));

    std::thread releaser ([shared] { juce::Thread::sleep (100); shared->release.signal(); });
    EXPECT_TRUE (group->waitFor (5000));
    releaser.join();
    EXPECT_EQ (group->getOutstandingJobCount(), 0);
    EXPECT_EQ (shared->wrapperName, "Tonehaven shared job");
}

TEST (JobGroup, CancelSignalsEveryLiveJobAndCloseRefusesNewOnes)
{
    auto group = std::make_shared<JobGroup>();
    auto a = std::make_shared<ProbeJob::Shared>();
    auto b = std::make_shared<ProbeJob::Shared>();
    ASSERT_TRUE (submit (new ProbeJob (a), group));
    ASSERT_TRUE (submit (new ProbeJob (b), group));
    ASSERT_TRUE (a->started.wait (5000));
    ASSERT_TRUE (b->started.wait (5000));

    // cancelAll asks each running job to exit but leaves the group open, so job c can still be
    // submitted. closeAndCancel both cancels and closes, so d is refused.
    group->cancelAll();
    EXPECT_TRUE (group->waitFor (5000));
    EXPECT_TRUE (a->sawExitRequest && b->sawExitRequest);
    EXPECT_FALSE (group->isClosed());

    auto c = std::make_shared<ProbeJob::Shared>();
    ASSERT_TRUE (submit (new ProbeJob (c), group));
    ASSERT_TRUE (c->started.wait (5000));
    group->closeAndCancel();
    // wait returns once c has left the group. Deletion by the pool can come slightly later, hence
    // the polling of up to 500 × 10 ms.
    group->wait();
    EXPECT_TRUE (c->sawExitRequest.load());
    // the pool deletes the job a moment after it has left its group
    for (int i = 0; i < 500 && ! c->deleted.load(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (c->deleted.load());

    auto d = std::make_shared<ProbeJob::Shared>();
    EXPECT_FALSE (submit (new ProbeJob (d), group));
}

TEST (SharedWorkerServices, ClientsShareOnePoolAndCleanupRunsOnItsOwnPool)
{
    // Each round uses a fresh group, yet the instrumentation shows only one shared pool was
    // created. That pool has eight threads, and the clean-up pool has two.
    for (int i = 0; i < 3; ++i)
    {
        auto group = std::make_shared<JobGroup>();
        auto s = std::make_shared<ProbeJob::Shared>();
        s->release.signal();
        ASSERT_TRUE (submit (new ProbeJob (s), group));
        group->wait();
    }
    auto info = getInstrumentation();
    EXPECT_EQ (info.sharedPoolCreations, 1);
    EXPECT_EQ (info.sharedPoolThreads, 8);
    EXPECT_EQ (info.cleanupPoolThreads, 2);

    juce::WaitableEvent done;
    juce::String jobName;
    auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    // runCleanup runs the function as a job on a clean-up pool thread, not on the caller's thread,
    // under the clean-up job name.
    runCleanup ([&] {
        jobName = juce::ThreadPoolJob::getCurrentThreadPoolJob()->getJobName();
        ranOn = std::this_thread::get_id();
        done.signal();
    });
    ASSERT_TRUE (done.wait (5000));
    EXPECT_EQ (jobName, "Tonehaven cleanup");
    EXPECT_NE (ranOn, caller);
    EXPECT_EQ (getInstrumentation().cleanupPoolCreations, 1);
}

namespace
{
    struct RecordingClient
    {
        // The caller owns the slot, and the destructor writes the deleting thread's id into it.
        explicit RecordingClient (std::thread::id* where) : deletedOn (where) {}
        ~RecordingClient() { *deletedOn = std::this_thread::get_id(); }
        std::thread::id* deletedOn;
    };

    // Runs in a child process: draining is final for the whole process.
    [[noreturn]] void reapDuringExitDrain()
    {
        auto group = std::make_shared<JobGroup>();
        auto s = std::make_shared<ProbeJob::Shared>();
        s->release.signal();
        submit (new ProbeJob (s), group);
        // After the drain, reap must delete at once on the calling thread, and submit must refuse
        // and delete the job. The job submitted just before the drain must already be deleted.
        drainAtExit();

        std::thread::id deletedOn;
        ClientReaper::reap (std::make_unique<RecordingClient> (&deletedOn));
        bool synchronous = deletedOn == std::this_thread::get_id();

        auto refused = std::make_shared<ProbeJob::Shared>();
        bool submitRefused = ! submit (new ProbeJob (refused), std::make_shared<JobGroup>()) && refused->deleted;

        // std::_Exit ends the child without destructors or exit handlers, so the exit code alone
        // carries the result.
        std::_Exit (synchronous && submitRefused && s->deleted ? 0 : 1);
    }
}

TEST (ClientReaper, NeverDeletesOnTheCallingThread)
{
    // Whether the clean-up pool or this thread finishes first must not matter.
    std::vector<std::thread::id> deletedOn (200);
    // Each slot stays a default thread id until its client is deleted. The loop below polls for up
    // to 5 s until no clean-up jobs remain.
    for (auto& slot : deletedOn)
        ClientReaper::reap (std::make_unique<RecordingClient> (&slot));

    for (int i = 0; i < 500 && getOutstandingCleanupJobs() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_EQ (getOutstandingCleanupJobs(), 0);

    for (auto& id : deletedOn)
    {
        // A default id here means the client was never deleted.
        EXPECT_NE (id, std::thread::id());
        EXPECT_NE (id, std::this_thread::get_id());
    }
}

TEST (SharedWorkerServicesDeathTest, ReapingAfterTheExitDrainDeletesOnTheCallingThread)
{
    // The child exits with 0 only if all three checks in reapDuringExitDrain held.
    EXPECT_EXIT (reapDuringExitDrain(), ::testing::ExitedWithCode (0), "");
}

namespace
{
    // Runs in a child process: JUCE's shutdown is final for the whole process. A clean-up job
    // (a client being deleted) is still running when JUCE shuts down and posts a message as it
    // ends: JUCE must not delete its message queue under it.
    [[noreturn]] void shutDownJuceWhileAJobRuns()
    {
        juce::WaitableEvent shutdownBegan;
        std::atomic<bool> sawMessageManager { false }, finished { false };
        // The job blocks until shutdown begins. It then checks that the message manager still
        // exists and posts a message while JUCE is shutting down.
        runCleanup ([&]
        {
            shutdownBegan.wait();
            sawMessageManager = juce::MessageManager::getInstanceWithoutCreating() != nullptr;
            juce::MessageManager::callAsync ([] {});
            finished = true;
        });
        // shutdownBegan is handed to this heap object so that the job's wait ends during
        // shutdownJuce_GUI, not before it starts.
        new testsupport::SignalAtShutdown (shutdownBegan);

        juce::shutdownJuce_GUI();
        // Success means the job finished and saw the message manager before shutdownJuce_GUI
        // returned, and the manager is gone afterwards. Together these show shutdown waited for
        // the running job.
        const bool ok = finished.load() && sawMessageManager.load()
                     && juce::MessageManager::getInstanceWithoutCreating() == nullptr;
        std::_Exit (ok ? 0 : 1);
    }
}

TEST (SharedWorkerServicesDeathTest, JuceShutsDownOnlyOnceRunningJobsAreFinished)
{
    EXPECT_EXIT (shutDownJuceWhileAJobRuns(), ::testing::ExitedWithCode (0), "");
}

TEST (SharedWorkerServices, ReapedClientsAreNeverDeletedOnTheCallingThread)
{
    struct ThreadRecorder
    {
        std::mutex lock;
        std::vector<std::thread::id> deletedOn;
    };
    struct Client
    {
        explicit Client (std::shared_ptr<ThreadRecorder> r) : recorder (std::move (r)) {}
        // Every deletion appends its thread id under the lock, since deletions may happen on
        // several pool threads at once.
        ~Client()
        {
            std::lock_guard<std::mutex> l (recorder->lock);
            recorder->deletedOn.push_back (std::this_thread::get_id());
        }
        std::shared_ptr<ThreadRecorder> recorder;
    };

    // The clean-up job may finish before reap() returns; the caller must not hold the last reference then.
    auto recorder = std::make_shared<ThreadRecorder>();
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i)
        ClientReaper::reap (std::make_unique<Client> (recorder));

    // This waits up to 20 s for all 2000 deletions before counting which threads performed them.
    ASSERT_TRUE (testsupport::runUntil ([&] { std::lock_guard<std::mutex> l (recorder->lock); return (int) recorder->deletedOn.size() == count; }, 20000));
    std::lock_guard<std::mutex> l (recorder->lock);
    // No entry may carry the test thread's id.
    EXPECT_EQ (std::count (recorder->deletedOn.begin(), recorder->deletedOn.end(), std::this_thread::get_id()), 0);
}
