/*
 * Lets concurrent callers share one validation per token: a caller reuses a recent result for the
 * same token, otherwise waits while another validation runs, then claims inFlight and calls the
 * validator unlocked. It records the token, result and time, then wakes every waiter to check
 * again.
 */
#include "account/ColdStartValidationCoordinator.h"

ColdStartValidationCoordinator& ColdStartValidationCoordinator::getInstance()
{
    static ColdStartValidationCoordinator instance;
    return instance;
}

int ColdStartValidationCoordinator::validate (const juce::String& token, const std::function<juce::int64()>& nowMs,
                                              const std::function<int (const juce::String&)>& validator)
{
    std::unique_lock<std::mutex> l (lock);
    for (;;)
    {
        // An empty token is never reused. Because the test is strictly less-than, a result saved
        // at t=1000 is reused up to t=30999 and checked again at t=31000.
        if (lastToken.isNotEmpty() && lastToken == token && nowMs() - lastTimeMs < reuseMs)
            return lastResult;
        if (! inFlight)
            break;
        finished.wait (l);
    }

    inFlight = true;
    tokenInFlight = token;
    l.unlock();
    const int result = validator (token);
    l.lock();
    lastToken = token;
    lastResult = result;
    lastTimeMs = nowMs();
    inFlight = false;
    tokenInFlight.clear();
    l.unlock();
    finished.notify_all();
    return result;
}

void ColdStartValidationCoordinator::resetForTesting()
{
    std::lock_guard<std::mutex> l (lock);
    lastToken.clear();
    lastResult = 2;
    lastTimeMs = 0;
}
