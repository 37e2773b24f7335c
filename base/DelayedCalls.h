#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <vector>

/** Functions called once, on the message thread, after a delay: what juce::Timer::callAfterDelay
    does, except that the calls belong to an object JUCE deletes at shutdown. Calls still waiting
    when the host unloads the plug-in, or a program ends, are dropped together with what they
    captured instead of staying behind as timers nobody owns.

    Threading: message thread only. Calls that fall due together run in the order of their due
    time, then of scheduling; a call may schedule further calls. */
class DelayedCalls final : private juce::Timer,
                           public juce::DeletedAtShutdown
{
public:
    /** Runs `call` once, at least `delayMs` from now. */
    static void after (int delayMs, std::function<void()> call);

    /** Calls not run yet. */
    static int pendingCount();

    ~DelayedCalls() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (DelayedCalls)

private:
    DelayedCalls() = default;

    struct Pending
    {
        juce::uint32 due = 0;
        std::uint64_t order = 0;
        std::function<void()> call;
    };

    void add (int delayMs, std::function<void()> call);
    void timerCallback() override;
    void restartForEarliest (juce::uint32 now);

    std::vector<Pending> pending;
    std::uint64_t nextOrder = 0;
};
