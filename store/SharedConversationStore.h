#pragma once

#include "store/ConversationManager.h"
#include "store/ConversationSaver.h"

#include <juce_events/juce_events.h>

#include <memory>

/** The conversations of one store folder, held once per process and shared by every plug-in
    instance in it. The first user loads the folder; the last one to let go saves what is
    unsaved. Between the two, changes are saved at most every throttleMs (the store merges
    with what other processes wrote, as a single instance's store always did).

    Threading: acquire, release and every use of the manager and the saver on the message
    thread; only the final save after release (nobody else holds the store then) runs on the
    clean-up pool. */
class SharedConversationStore final : private juce::Timer
{
public:
    static constexpr int saveThrottleMs = 5000;

    /** The store of folder, loaded on first use (migrating legacyFile when the folder has no
        index yet). Instances that ask for the same folder get the same store. */
    static std::shared_ptr<SharedConversationStore> acquire (const juce::File& folder, const juce::File& legacyFile);

    /** The store of the profile's conversation folder. */
    static std::shared_ptr<SharedConversationStore> acquireDefault();

    /** Lets go of store (and empties the pointer). When it was the last user, the final save
        runs on the clean-up pool, so that deleting the last instance does not wait for the
        disk; an acquire of the same folder meanwhile waits for that save before it loads. */
    static void release (std::shared_ptr<SharedConversationStore>& store);

    ~SharedConversationStore() override;

    ConversationManager& getManager() noexcept { return manager; }
    ConversationSaver& getSaver() noexcept     { return saver; }
    const juce::File& getFolder() const noexcept { return folder; }

    /** How many stores are alive in the process (for tests). */
    static int liveStoreCount();

private:
    SharedConversationStore (juce::File folder, const juce::File& legacyFile);
    void timerCallback() override;

    const juce::File folder;
    ConversationManager manager;
    ConversationSaver saver;

    JUCE_DECLARE_NON_COPYABLE (SharedConversationStore)
};
