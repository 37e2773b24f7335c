#pragma once

#include <juce_core/juce_core.h>

/** Which failed answers are retried without asking: only trouble reaching the service, twice,
    after 1.5 s and then 3.5 s (or as soon as the network is back). Anything else is shown. */
namespace AutoRetryPolicy
{
    constexpr int maxAutomaticRetries = 2;

    /** True for the transport's texts for unreachable, busy or failing service. */
    bool isNetworkError (const juce::String& message);

    /** Delay before automatic retry number `attempt` (1 or 2). */
    int delayMsForAttempt (int attempt);

    /** The message sent in place of the user's text when an answer is continued. */
    extern const char* const continuationPrompt;
}
