#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class ConversationManager;

/** When the conversations go to disk: at once when asked, otherwise at most every throttleMs
    while there are unsaved changes. A save that fails leaves the changes unsaved, so a later
    one tries again.

    Threading: message thread only; the clock is injected (milliseconds, wrapping like
    juce::Time::getMillisecondCounter). */
class ConversationSaver final
{
public:
    using Clock = std::function<juce::uint32()>;

    /** Saves store into folder; store must outlive the saver. becameDirty runs on each change
        (to wake a timer). */
    ConversationSaver (ConversationManager& store, juce::File folder, int throttleMs, Clock clock,
                       std::function<void()> becameDirty);

    /** Saves now; false (and still dirty) when a file could not be written. */
    bool save();
    void saveIfDirty();
    /** Saves when there are changes and throttleMs have passed since the last attempt. */
    void saveIfDue();
    void markDirty();
    /** Saves now; a failure is left to the throttled saves to repeat. */
    void saveOrRetryLater();
    bool isDirty() const noexcept { return dirty; }

private:
    ConversationManager& store;
    const juce::File folder;
    const int throttleMs;
    Clock clock;
    std::function<void()> becameDirty;
    bool dirty = false;
    juce::uint32 lastSaveMs = 0;
};
