/*
 * Gates sends with the clock read once per call: a minimum gap since the last accepted send first,
 * then a count of accepted sends left in the sliding window.
 */
#include "plugin/chat/SendRateLimiter.h"

SendRateLimiter::SendRateLimiter (Clock c)
    : clock (c != nullptr ? std::move (c) : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
}

bool SendRateLimiter::tryAccept()
{
    const auto now = clock();
    // Differences in unsigned arithmetic stay right when the counter wraps.
    if (! acceptedTimes.empty() && now - acceptedTimes.back() < minimumGapMs)
        return false;

    // Only entries more than windowMs old are dropped, so a send accepted at 0 still counts at
    // 60000 and is dropped at 60001.
    while (! acceptedTimes.empty() && now - acceptedTimes.front() > windowMs)
        acceptedTimes.pop_front();

    if (acceptedTimes.size() >= maxSendsPerWindow)
        return false;

    acceptedTimes.push_back (now);
    return true;
}
