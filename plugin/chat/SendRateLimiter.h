#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

/** Keeps a person (or a stuck key) from flooding the service: at most one send per second and
    fewer than 20 in any minute.

    Threading: message thread only. */
class SendRateLimiter
{
public:
    /** Milliseconds from any fixed origin (the system's millisecond counter by default). */
    using Clock = std::function<juce::uint32()>;

    static constexpr juce::uint32 minimumGapMs = 1000;
    static constexpr juce::uint32 windowMs = 60000;
    static constexpr size_t maxSendsPerWindow = 20;

    explicit SendRateLimiter (Clock clock = {});

    /** Records the send and returns true when it is allowed; a refused send is not recorded. */
    bool tryAccept();

private:
    Clock clock;
    std::deque<juce::uint32> acceptedTimes;
};
