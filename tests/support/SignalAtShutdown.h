#pragma once

#include <juce_events/juce_events.h>

namespace testsupport
{
    /** Signals the event when JUCE's shutdown deletes it. JUCE deletes such objects newest first,
        so one made after a part under test is deleted before that part's own shutdown work: it
        marks the moment the shutdown began. */
    struct SignalAtShutdown final : juce::DeletedAtShutdown
    {
        explicit SignalAtShutdown (juce::WaitableEvent& e) : event (e) {}
        ~SignalAtShutdown() override { event.signal(); }
        juce::WaitableEvent& event;
    };
}
