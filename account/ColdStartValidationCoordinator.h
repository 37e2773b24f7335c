#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>

/** Shares the start-up validation of a saved access token between the instances of one process:
    plug-in instances opened together (a project with several) ask the service once, not once each.

    A result is reused for 30 s for the same token; while one validation runs, the others wait for
    it. Validation runs outside the mutex. Any thread; a process-wide singleton. */
class ColdStartValidationCoordinator
{
public:
    static constexpr juce::int64 reuseMs = 30000;

    static ColdStartValidationCoordinator& getInstance();

    /** The result of validator (token) (0 valid, 1 rejected, 2 unknown), or a recent one. */
    int validate (const juce::String& token, const std::function<juce::int64()>& nowMs,
                  const std::function<int (const juce::String&)>& validator);

    void resetForTesting();

private:
    std::mutex lock;
    std::condition_variable finished;
    juce::String lastToken, tokenInFlight;
    int lastResult = 2;
    juce::int64 lastTimeMs = 0;
    bool inFlight = false;
};
