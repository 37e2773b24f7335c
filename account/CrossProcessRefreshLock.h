#pragma once

#include "store/InterProcessFileLock.h"

#include <memory>

/** The inter-process lock "com.tonehaven.auth.tokenrefresh", held for the scope of one token
    refresh so that two processes never spend the same refresh token at once.

    It waits at most 15 s; the caller goes on even without the lock (a stuck holder must not
    stop sign-in for good), and only a lock that was obtained is released. A thread that already
    holds it takes it again for free, so nested refresh paths cannot deadlock on themselves.
    Callers hold the process-wide token mutex first. */
class CrossProcessRefreshLock
{
public:
    static constexpr const char* lockName = "com.tonehaven.auth.tokenrefresh";
    static constexpr int maxWaitMs = 15000;

    explicit CrossProcessRefreshLock (int waitMs = maxWaitMs);
    ~CrossProcessRefreshLock();

    /** True when this scope (or an enclosing one on this thread) holds the lock. */
    bool isHeld() const noexcept { return held; }

private:
    std::unique_ptr<InterProcessFileLock> lock;
    bool held = false;

    CrossProcessRefreshLock (const CrossProcessRefreshLock&) = delete;
    CrossProcessRefreshLock& operator= (const CrossProcessRefreshLock&) = delete;
};
