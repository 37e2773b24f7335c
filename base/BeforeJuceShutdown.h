#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Calls a function at the start of JUCE's shutdown: when the last user of the library lets go
    (in a plug-in, when the host has deleted the last instance and releases the module, before it
    is unloaded), on the thread doing it, while JUCE's message queue still exists.

    For objects that live until the program ends and own threads that post to the message
    thread: JUCE deletes its queue right after this, so they stop posting here, and wait for a
    post already under way, instead of racing the queue's deletion.

    Threading: make it on any thread. JUCE owns and deletes it; the owner keeps the pointer in its
    own storage (so the object stays reachable in a program that never shuts JUCE down), forgets
    it when the function runs and dismisses it when the owner goes first. */
class BeforeJuceShutdown final : public juce::DeletedAtShutdown
{
public:
    static BeforeJuceShutdown* call (std::function<void()> fn);

    /** For an owner that may go before JUCE does: deletes the hook without calling it and
        clears the pointer. Call it on the thread that shuts JUCE down (the message thread). */
    static void dismiss (BeforeJuceShutdown*& hook);

    ~BeforeJuceShutdown() override;

private:
    explicit BeforeJuceShutdown (std::function<void()> fn);

    std::function<void()> function;

    JUCE_DECLARE_NON_COPYABLE (BeforeJuceShutdown)
};
