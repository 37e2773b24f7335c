#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

/** Background threads shared by every plug-in instance in the process.

    Threading: the shared pool (8 threads) runs network and sign-in jobs, the clean-up pool
    (2 threads) deletes clients and runs housekeeping. Both are created on first use. When JUCE
    shuts down (the last user of the library lets go) the jobs already queued are waited for,
    before JUCE deletes the message queue they post to; the pools stay usable. They are drained
    at process exit (or when the module is unloaded): once the drain has started, submit()
    refuses everything and runCleanup() runs its function on the calling thread. A JobGroup lets
    one client cancel and wait for its own jobs without touching anybody else's. */
namespace SharedWorkerServices
{
    /** The jobs of one client. Shared between the client and every job it queued. */
    class JobGroup
    {
    public:
        JobGroup() = default;

        /** Adds a job; false when the group has been closed. */
        bool registerJob (juce::ThreadPoolJob* job);
        void unregisterJob (juce::ThreadPoolJob* job);

        /** Signals every live job to exit (the jobs stay in the group until they finish). */
        void cancelAll();
        /** Refuses all further jobs, then signals every live job to exit. */
        void closeAndCancel();
        bool isClosed() const;

        /** Blocks until no job of the group is left. */
        void wait();
        /** Blocks for at most timeoutMs; true when the group became empty in time. */
        bool waitFor (int timeoutMs);
        int getOutstandingJobCount() const;

    private:
        mutable std::mutex lock;
        std::condition_variable emptied;
        std::unordered_set<juce::ThreadPoolJob*> jobs;
        bool closed = false;

        JUCE_DECLARE_NON_COPYABLE (JobGroup)
    };

    using JobGroupPtr = std::shared_ptr<JobGroup>;

    /** Queues a job on the shared pool on behalf of a group. Takes ownership of the job in every
        case: a refused job is deleted before this returns, so the caller must not touch it. */
    bool submit (juce::ThreadPoolJob* job, const JobGroupPtr& group);

    /** Runs fn on the clean-up pool, or at once on this thread when the process is shutting down. */
    void runCleanup (std::function<void()> fn);

    struct Instrumentation
    {
        int sharedPoolCreations = 0;
        int cleanupPoolCreations = 0;
        int sharedPoolThreads = 0;
        int cleanupPoolThreads = 0;
        int outstandingSharedJobs = 0;
    };

    Instrumentation getInstrumentation();

    /** Number of queued clean-up functions that have not finished yet. */
    int getOutstandingCleanupJobs();

    /** Waits until every job and clean-up function is finished, then destroys both pools.
        Afterwards nothing is queued any more. Runs by itself at process exit or module unload. */
    void drainAtExit();

    namespace detail
    {
        /** True once drainAtExit has begun. */
        bool isShuttingDown();
    }
}
