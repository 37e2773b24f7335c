/*
 * Two process-wide juce::ThreadPools are created lazily behind one function-local State, and
 * atomic counters track every queued job so that shutdown can wait for them. submit wraps a
 * client's job in a GroupedJob after registering it with that client's JobGroup. When the pool
 * deletes the wrapper, its destructor unregisters the job and lowers the counter, which wakes both
 * the group's waiters and the global drain. runCleanup does the same for plain functions through
 * FunctionJob. Creating the first pool registers the exit drain and the JUCE-shutdown wait; once
 * drain sets shuttingDown, submit refuses jobs and runCleanup runs its function inline.
 */
#include "base/SharedWorkerServices.h"

#include "base/BeforeJuceShutdown.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace SharedWorkerServices
{
namespace
{
    constexpr int sharedPoolThreadCount = 8;
    constexpr int cleanupPoolThreadCount = 2;

    // Declared ahead so registerExitDrainOnce can hand it to atexit; its body needs state(), which
    // comes later.
    void drainOnExit();

    // poolLock guards the pool pointers and juceShutdownWait. stateLock guards shuttingDown and
    // pairs with drained, so a counter change cannot slip between a waiter's check and its sleep.
    struct State
    {
        std::mutex poolLock;
        std::unique_ptr<juce::ThreadPool> sharedPool;
        std::unique_ptr<juce::ThreadPool> cleanupPool;

        std::mutex stateLock;
        std::condition_variable drained;
        bool shuttingDown = false;

        std::once_flag exitDrainRegistered;
        BeforeJuceShutdown* juceShutdownWait = nullptr;

        // These count pool constructions for getInstrumentation. After drain, submit refuses jobs
        // and runCleanup runs inline, so neither call creates a pool again.
        std::atomic<int> sharedPoolCreations { 0 };
        std::atomic<int> cleanupPoolCreations { 0 };
        // Raised under stateLock before a job is queued and lowered only by the job's destructor,
        // so queued jobs that have not started are counted too.
        std::atomic<int> outstandingSharedJobs { 0 };
        std::atomic<int> outstandingCleanupJobs { 0 };

        // Static destruction drains again; after drainOnExit has run, the counters are zero and
        // both pools are null, so this call finds nothing to do.
        ~State() { drain(); }

        void registerExitDrainOnce()
        {
            // Inside a plug-in module this handler runs when the module is unloaded, which is
            // exactly when the pool threads must be gone. Exit handlers run in reverse order of
            // registration, so every static the pool threads use must exist before we register:
            // JUCE's per-thread bookkeeping is created on first use, so touch it first.
            std::call_once (exitDrainRegistered, [this]
            {
                juce::ignoreUnused (juce::Thread::getCurrentThread());
                std::atexit (drainOnExit);
                // JUCE deletes its message queue when the last user of the library lets go, in a
                // plug-in before the module is unloaded and the drain above runs. Jobs still
                // running then may be posting to it (every finished request does), so that waits
                // for the jobs already queued; their clients cancelled them when they went. The
                // pools stay usable.
                juceShutdownWait = BeforeJuceShutdown::call ([this]
                {
                    // This runs when JUCE shuts down. The pointer is cleared under poolLock, the
                    // lock that submit or runCleanup held when it was assigned.
                    waitUntilIdle();
                    std::lock_guard<std::mutex> l (poolLock);
                    juceShutdownWait = nullptr;
                });
            });
        }

        // Waits for the jobs, leaves the pools running.
        void waitUntilIdle()
        {
            std::unique_lock<std::mutex> l (stateLock);
            // Only stateLock is held here, so pool threads can still destroy jobs and call
            // noteFinished.
            drained.wait (l, [this] { return outstandingSharedJobs.load() == 0
                                          && outstandingCleanupJobs.load() == 0; });
        }

        // The decrement happens under stateLock so that a waiter which has just checked the
        // predicate is already asleep when the notify comes. The notify is sent after the lock is
        // released.
        void noteFinished (std::atomic<int>& counter)
        {
            {
                std::lock_guard<std::mutex> l (stateLock);
                counter.fetch_sub (1);
            }
            drained.notify_all();
        }

        void drain()
        {
            {
                std::unique_lock<std::mutex> l (stateLock);
                // shuttingDown is set under the same lock that submit and runCleanup check, so no
                // counter can rise once this wait begins.
                shuttingDown = true;
                drained.wait (l, [this] { return outstandingSharedJobs.load() == 0
                                              && outstandingCleanupJobs.load() == 0; });
            }

            // Both pools are moved out under poolLock but destroyed outside it, so their thread
            // shutdown never blocks other callers on that lock. The clean-up pool goes first.
            std::unique_ptr<juce::ThreadPool> cleanup, shared;
            {
                std::lock_guard<std::mutex> l (poolLock);
                cleanup = std::move (cleanupPool);
                shared = std::move (sharedPool);
            }
            cleanup.reset();
            shared.reset();
        }
    };

    // The static is constructed on first call, and the exit drain is registered only through an
    // existing State. The atexit handler is registered after construction, so it runs before
    // ~State.
    State& state()
    {
        static State s;
        return s;
    }

    void drainOnExit() { state().drain(); }

    class GroupedJob final : public juce::ThreadPoolJob
    {
    public:
        GroupedJob (juce::ThreadPoolJob* innerJob, JobGroupPtr owningGroup)
            : juce::ThreadPoolJob ("Tonehaven shared job"), inner (innerJob), group (std::move (owningGroup)) {}

        // The job is unregistered while inner is still alive, so the pointer key is still valid.
        // The counter is lowered afterwards, so wait() and drain only wake once the group
        // bookkeeping is done.
        ~GroupedJob() override
        {
            group->unregisterJob (inner.get());
            state().noteFinished (state().outstandingSharedJobs);
            group.reset();
            inner.reset();
        }

        // The wrapper's exit request is forwarded to the inner job before it runs. Returning
        // jobHasFinished lets the pool delete the wrapper, because addJob was given true.
        JobStatus runJob() override
        {
            JUCE_AUTORELEASEPOOL
            {
                if (shouldExit())
                    inner->signalJobShouldExit();

                inner->runJob();
            }
            return jobHasFinished;
        }

    private:
        std::unique_ptr<juce::ThreadPoolJob> inner;
        JobGroupPtr group;
    };

    class FunctionJob final : public juce::ThreadPoolJob
    {
    public:
        explicit FunctionJob (std::function<void()> f)
            : juce::ThreadPoolJob ("Tonehaven cleanup"), fn (std::move (f)) {}

        ~FunctionJob() override
        {
            // fn is cleared first, so objects it captured are destroyed before drain can see the
            // counter reach zero.
            fn = nullptr;
            state().noteFinished (state().outstandingCleanupJobs);
        }

        JobStatus runJob() override
        {
            JUCE_AUTORELEASEPOOL
            {
                fn();
            }
            return jobHasFinished;
        }

    private:
        std::function<void()> fn;
    };
}

//==============================================================================
bool JobGroup::registerJob (juce::ThreadPoolJob* job)
{
    std::lock_guard<std::mutex> l (lock);
    // The closed check and the insert share one lock with closeAndCancel. A job is either in the
    // set in time to be signalled, or it is refused.
    if (closed)
        return false;
    jobs.insert (job);
    return true;
}

void JobGroup::unregisterJob (juce::ThreadPoolJob* job)
{
    bool nowEmpty = false;
    {
        std::lock_guard<std::mutex> l (lock);
        // Only a real removal can report the group empty; erasing an unknown pointer never
        // notifies.
        if (jobs.erase (job) > 0)
            nowEmpty = jobs.empty();
    }
    if (nowEmpty)
        emptied.notify_all();
}

void JobGroup::cancelAll()
{
    std::lock_guard<std::mutex> l (lock);
    // Jobs are only signalled here; each stays in the set until its wrapper's destructor
    // unregisters it.
    for (auto* job : jobs)
        job->signalJobShouldExit();
}

void JobGroup::closeAndCancel()
{
    std::lock_guard<std::mutex> l (lock);
    closed = true;
    for (auto* job : jobs)
        job->signalJobShouldExit();
}

bool JobGroup::isClosed() const
{
    std::lock_guard<std::mutex> l (lock);
    return closed;
}

void JobGroup::wait()
{
    std::unique_lock<std::mutex> l (lock);
    emptied.wait (l, [this] { return jobs.empty(); });
}

bool JobGroup::waitFor (int timeoutMs)
{
    std::unique_lock<std::mutex> l (lock);
    // A negative timeout is clamped to 0. For example, waitFor(-5) just returns whether the set is
    // empty right now.
    return emptied.wait_until (l, std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs)),
                               [this] { return jobs.empty(); });
}

int JobGroup::getOutstandingJobCount() const
{
    std::lock_guard<std::mutex> l (lock);
    return (int) jobs.size();
}

//==============================================================================
bool submit (juce::ThreadPoolJob* job, const JobGroupPtr& group)
{
    // A null job returns false with nothing to delete.
    if (job == nullptr)
        return false;

    // The job is owned from here, so every early return below deletes it.
    std::unique_ptr<juce::ThreadPoolJob> owned (job);

    if (group == nullptr)
        return false;

    auto& s = state();
    {
        std::lock_guard<std::mutex> l (s.stateLock);
        // The check and the increment share one lock. A drain that has started refuses the job,
        // and one that starts later waits for it.
        if (s.shuttingDown)
            return false;
        s.outstandingSharedJobs.fetch_add (1);
    }

    if (! group->registerJob (job))
    {
        // The count raised above is undone through noteFinished, so a drain that is waiting on it
        // wakes.
        s.noteFinished (s.outstandingSharedJobs);
        return false;
    }

    juce::ThreadPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> l (s.poolLock);
        if (s.sharedPool == nullptr)
        {
            // Registration happens under poolLock, before the first pool exists.
            s.registerExitDrainOnce();
            s.sharedPool = std::make_unique<juce::ThreadPool> (sharedPoolThreadCount);
            s.sharedPoolCreations.fetch_add (1);
        }
        pool = s.sharedPool.get();
    }

    // From here the wrapper owns the job and undoes the bookkeeping when the pool deletes it.
    pool->addJob (new GroupedJob (owned.release(), group), true);
    return true;
}

// The clean-up pool uses its own two threads, separate from the shared pool.
void runCleanup (std::function<void()> fn)
{
    // An empty std::function is ignored.
    if (! fn)
        return;

    auto& s = state();
    {
        std::unique_lock<std::mutex> l (s.stateLock);
        if (s.shuttingDown)
        {
            // The lock is released before fn runs, so fn may call runCleanup or isShuttingDown
            // without deadlocking on the non-recursive stateLock.
            l.unlock();
            fn();
            return;
        }
        s.outstandingCleanupJobs.fetch_add (1);
    }

    juce::ThreadPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> l (s.poolLock);
        if (s.cleanupPool == nullptr)
        {
            s.registerExitDrainOnce();
            s.cleanupPool = std::make_unique<juce::ThreadPool> (cleanupPoolThreadCount);
            s.cleanupPoolCreations.fetch_add (1);
        }
        pool = s.cleanupPool.get();
    }

    pool->addJob (new FunctionJob (std::move (fn)), true);
}

Instrumentation getInstrumentation()
{
    auto& s = state();
    // Each field is loaded separately, so the snapshot need not be consistent across fields.
    return { s.sharedPoolCreations.load(), s.cleanupPoolCreations.load(),
             sharedPoolThreadCount, cleanupPoolThreadCount, s.outstandingSharedJobs.load() };
}

int getOutstandingCleanupJobs() { return state().outstandingCleanupJobs.load(); }

void drainAtExit() { state().drain(); }

bool detail::isShuttingDown()
{
    auto& s = state();
    std::lock_guard<std::mutex> l (s.stateLock);
    return s.shuttingDown;
}
}
