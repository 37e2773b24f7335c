/*
 * Runs JUCE's message loop from test code, either for a fixed time or until a condition holds.
 */
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace testsupport
{
bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        // At the deadline the condition is checked once more, so a change made by the last
        // dispatch still counts.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
}
