#pragma once

#include <chrono>
#include <functional>

namespace uitest
{
    /** A steady clock that moves only when told; hand clock() to a class under test. Starts far
        from the clock's epoch, as a real steady clock does. */
    struct FakeSteadyClock
    {
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + std::chrono::hours (1000);

        void advance (double ms)
        {
            now += std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double, std::milli> (ms));
        }

        std::function<std::chrono::steady_clock::time_point()> clock()
        {
            return [this] { return now; };
        }
    };
}
