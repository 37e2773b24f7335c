/*
 * Holds a function that the destructor runs, so JUCE's shutdown deletion calls it unless dismiss()
 * clears it first.
 */
#include "base/BeforeJuceShutdown.h"

#include <utility>

BeforeJuceShutdown* BeforeJuceShutdown::call (std::function<void()> fn)
{
    return new BeforeJuceShutdown (std::move (fn));
}

void BeforeJuceShutdown::dismiss (BeforeJuceShutdown*& hook)
{
    if (hook == nullptr)
        return;
    // Cleared first, so the destructor skips the call.
    hook->function = nullptr;
    delete std::exchange (hook, nullptr);
}

BeforeJuceShutdown::BeforeJuceShutdown (std::function<void()> fn) : function (std::move (fn)) {}

BeforeJuceShutdown::~BeforeJuceShutdown()
{
    if (function)
        function();
}
