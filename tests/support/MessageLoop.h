#pragma once

#include <functional>

namespace testsupport
{
    /** Pumps the message loop until the condition holds or timeoutMs passes; returns the condition. */
    bool runUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

    /** Pumps the message loop for the given time. */
    void pump (int milliseconds);
}
