/*
 * Tracks one client's pool jobs in three lists under jobLock, alongside generation counters and an
 * alive flag: submit lists then queues a job, the job calls release when it finishes, cancelChat
 * and signalAll ask listed jobs to exit, and close makes everything non-current and silences
 * queued results.
 */
#include "service/ChatJobTracker.h"

#include <juce_events/juce_events.h>

juce::Array<juce::ThreadPoolJob*>& ChatJobTracker::listFor (ChatWorkKind kind) noexcept
{
    switch (kind)
    {
        case ChatWorkKind::Upload:     return uploadJobs;
        case ChatWorkKind::Background: return backgroundJobs;
        case ChatWorkKind::Chat:       break;
    }
    // Chat, and any value the switch does not name, use the chat list.
    return chatJobs;
}

bool ChatJobTracker::submit (juce::ThreadPoolJob* job, ChatWorkKind kind)
{
    // Held across submit: a job the pool refuses is deleted inside it, and no other thread may
    // signal the job through the list in between.
    std::lock_guard<std::mutex> l (jobLock);
    auto& list = listFor (kind);
    list.add (job);
    if (SharedWorkerServices::submit (job, jobGroup))
        return true;

    // The pool deleted the refused job, so only its pointer value is used to unlist it.
    list.removeFirstMatchingValue (job);
    return false;
}

void ChatJobTracker::release (juce::ThreadPoolJob* job)
{
    std::lock_guard<std::mutex> l (jobLock);
    chatJobs.removeAllInstancesOf (job);
    uploadJobs.removeAllInstancesOf (job);
    backgroundJobs.removeAllInstancesOf (job);
}

int ChatJobTracker::getListedJobCount() const
{
    std::lock_guard<std::mutex> l (jobLock);
    return chatJobs.size() + uploadJobs.size() + backgroundJobs.size();
}

const std::atomic<std::uint64_t>& ChatJobTracker::generation (ChatWorkKind kind) const noexcept
{
    return kind == ChatWorkKind::Background ? backgroundGeneration : chatGeneration;
}

void ChatJobTracker::cancelChat()
{
    // Bumped first so running requests see themselves non-current at their next check; the
    // signalled jobs are then unlisted, and their later release finds nothing.
    chatGeneration.fetch_add (1);

    std::lock_guard<std::mutex> l (jobLock);
    for (auto* job : chatJobs)
        job->signalJobShouldExit();
    chatJobs.clear();
}

void ChatJobTracker::close()
{
    alive->store (false);
    chatGeneration.fetch_add (1);
    backgroundGeneration.fetch_add (1);
    jobGroup->closeAndCancel();
}

void ChatJobTracker::signalAll()
{
    std::lock_guard<std::mutex> l (jobLock);
    for (auto* list : { &chatJobs, &uploadJobs, &backgroundJobs })
    {
        for (auto* job : *list)
            job->signalJobShouldExit();
        list->clear();
    }
}

void ChatJobTracker::clearLists()
{
    std::lock_guard<std::mutex> l (jobLock);
    chatJobs.clear();
    uploadJobs.clear();
    backgroundJobs.clear();
}

void ChatJobTracker::postIfAlive (std::function<void()> fn) const
{
    juce::MessageManager::callAsync ([flag = alive, fn = std::move (fn)]
    {
        // The flag is read when the message thread runs fn, so close also drops results queued
        // before it.
        if (flag->load())
            fn();
    });
}
