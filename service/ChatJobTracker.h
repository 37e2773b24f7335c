#pragma once

#include "base/RequestEpoch.h"
#include "base/SharedWorkerServices.h"
#include "service/ChatWorkKind.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

/** The work in flight of one chat client: its jobs on the shared pool (in the client's JobGroup,
    listed by kind so that a new turn can signal the chat jobs alone), the generation counters
    that make older results non-current, the count of requests on the wire, and the alive flag
    that silences every result still queued for the message thread.

    Threading: any thread. The job lists live under the job lock; generations, count and flag are
    atomics. Nothing here waits for a job: signalling only asks it to stop. */
class ChatJobTracker
{
public:
    ChatJobTracker() = default;

    /** Lists the job and queues it on the shared pool; false (the job already deleted) when the
        pool refused it. */
    bool submit (juce::ThreadPoolJob* job, ChatWorkKind kind);

    /** Removes a finished job from the lists. */
    void release (juce::ThreadPoolJob* job);

    int getListedJobCount() const;

    /** The counter a request of this kind is tagged with: the background counter for background
        work, the chat counter for everything else. */
    const std::atomic<std::uint64_t>& generation (ChatWorkKind kind) const noexcept;

    /** Makes every chat request non-current and signals the chat jobs. */
    void cancelChat();

    /** Clears the alive flag, makes every request non-current and closes the job group. */
    void close();

    /** Signals every listed job and empties the lists. */
    void signalAll();

    void clearLists();

    void requestStarted() noexcept          { activeRequests.fetch_add (1); }
    void requestEnded() noexcept            { activeRequests.fetch_sub (1); }
    bool isRequestInProgress() const noexcept { return activeRequests.load() > 0; }

    bool isAlive() const noexcept                          { return alive->load(); }
    const SharedAliveFlag& getAliveFlag() const noexcept   { return alive; }
    const SharedWorkerServices::JobGroupPtr& getJobGroup() const noexcept { return jobGroup; }

    /** Runs fn on the message thread unless the client has shut down by then. */
    void postIfAlive (std::function<void()> fn) const;

private:
    juce::Array<juce::ThreadPoolJob*>& listFor (ChatWorkKind kind) noexcept;

    std::atomic<int> activeRequests { 0 };
    std::atomic<std::uint64_t> chatGeneration { 0 };
    std::atomic<std::uint64_t> backgroundGeneration { 0 };
    SharedWorkerServices::JobGroupPtr jobGroup = std::make_shared<SharedWorkerServices::JobGroup>();
    SharedAliveFlag alive = makeAliveFlag();

    mutable std::mutex jobLock;
    juce::Array<juce::ThreadPoolJob*> chatJobs, uploadJobs, backgroundJobs;

    JUCE_DECLARE_NON_COPYABLE (ChatJobTracker)
};
