/*
 * Keeps scheduled calls in a vector with their due time and a sequence number, and runs one
 * juce::Timer set for the earliest due time. Each tick removes the due calls, sorts them by due
 * time and then by scheduling order, and re-arms the timer for what remains. Only then does it run
 * them.
 */
#include "base/DelayedCalls.h"

#include <algorithm>

JUCE_IMPLEMENT_SINGLETON (DelayedCalls)

namespace
{
    // Millisecond counters wrap after 49 days; the signed difference stays right across the wrap.
    bool isDue (juce::uint32 due, juce::uint32 now) noexcept
    {
        // For example, with due 0xFFFFFFF0 and now 0x10 the difference is 32, so the call is due
        // although now is smaller.
        return static_cast<std::int32_t> (now - due) >= 0;
    }

    bool runsBefore (juce::uint32 aDue, std::uint64_t aOrder, juce::uint32 bDue, std::uint64_t bOrder) noexcept
    {
        const auto difference = static_cast<std::int32_t> (aDue - bDue);
        return difference != 0 ? difference < 0 : aOrder < bOrder;
    }
}

void DelayedCalls::after (int delayMs, std::function<void()> call)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (call != nullptr)
        getInstance()->add (delayMs, std::move (call));
}

int DelayedCalls::pendingCount()
{
    // Does not create the singleton just to report zero.
    auto* calls = getInstanceWithoutCreating();
    return calls != nullptr ? static_cast<int> (calls->pending.size()) : 0;
}

DelayedCalls::~DelayedCalls()
{
    stopTimer();
    clearSingletonInstance();
}

void DelayedCalls::add (int delayMs, std::function<void()> call)
{
    const auto now = juce::Time::getMillisecondCounter();
    // Negative delays count as zero; the order number breaks ties between equal due times.
    pending.push_back ({ now + static_cast<juce::uint32> (std::max (0, delayMs)), nextOrder++, std::move (call) });
    restartForEarliest (now);
}

void DelayedCalls::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();

    std::vector<Pending> due;
    for (auto it = pending.begin(); it != pending.end();)
    {
        if (isDue (it->due, now))
        {
            due.push_back (std::move (*it));
            it = pending.erase (it);
        }
        else
        {
            ++it;
        }
    }
    std::sort (due.begin(), due.end(), [] (const Pending& a, const Pending& b)
               { return runsBefore (a.due, a.order, b.due, b.order); });

    // Re-armed before any call runs, so the remaining calls keep a timer whatever the calls do.
    restartForEarliest (now);

    // A call may schedule more, or even end the program's message loop; each runs from the local
    // list, so neither disturbs the others.
    for (auto& p : due)
        p.call();
}

void DelayedCalls::restartForEarliest (juce::uint32 now)
{
    if (pending.empty())
    {
        stopTimer();
        return;
    }

    auto earliest = pending.front().due;
    for (const auto& p : pending)
        if (runsBefore (p.due, 0, earliest, 0))
            earliest = p.due;

    // For example, an earliest call due 250 ms after now gives a 250 ms timer, and one already due
    // gets the 1 ms minimum.
    const auto wait = isDue (earliest, now) ? 1 : static_cast<int> (earliest - now);
    startTimer (std::max (1, wait));
}
