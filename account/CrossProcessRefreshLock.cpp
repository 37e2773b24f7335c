/*
 * Takes the named file lock by retrying every 20 ms until the deadline. A per-thread depth count
 * means only the outermost scope creates the lock object; that object is released when the scope
 * ends.
 */
#include "account/CrossProcessRefreshLock.h"

#include <thread>

namespace
{
    thread_local int depthOnThisThread = 0;
}

CrossProcessRefreshLock::CrossProcessRefreshLock (int waitMs)
{
    // Nested scopes own no lock object; they only raise the count that the destructor lowers.
    if (depthOnThisThread > 0)
    {
        ++depthOnThisThread;
        held = true;
        return;
    }

    const auto file = InterProcessFileLock::fileForName (lockName);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;
    for (;;)
    {
        auto attempt = std::make_unique<InterProcessFileLock> (file, false);
        if (attempt->isLocked())
        {
            lock = std::move (attempt);
            held = true;
            ++depthOnThisThread;
            return;
        }
        // The deadline is tested after each attempt, so a waitMs of 0 still tries once.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

CrossProcessRefreshLock::~CrossProcessRefreshLock()
{
    if (held)
        --depthOnThisThread;
}
