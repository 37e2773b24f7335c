/*
 * Keeps a registry of stores keyed by folder path, holding weak pointers so that the registry
 * never keeps a store alive. acquire returns the live store or builds a new one, first waiting for
 * any pending final save. release runs the last holder's destructor, which does the final save, on
 * the clean-up pool. While a store is alive, a timer polls the saver only while changes are
 * unsaved.
 */
#include "store/SharedConversationStore.h"

#include "base/SharedWorkerServices.h"
#include "store/PlatformPaths.h"

#include <map>

namespace
{
    // How often the timer checks whether a throttled save is due.
    constexpr int dirtyPollMs = 250;

    struct Entry
    {
        std::weak_ptr<SharedConversationStore> store;
        /** Signalled once the final save of the store last released has finished. */
        std::shared_ptr<juce::WaitableEvent> finalSave;
    };

    // Message thread only.
    std::map<juce::String, Entry>& registry()
    {
        static std::map<juce::String, Entry> stores;
        return stores;
    }
}

std::shared_ptr<SharedConversationStore> SharedConversationStore::acquire (const juce::File& folder, const juce::File& legacyFile)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& entry = registry()[folder.getFullPathName()];
    if (auto existing = entry.store.lock())
        return existing;

    // Loading before the last user's save has reached the disk would bring back what it replaced.
    if (entry.finalSave != nullptr)
    {
        entry.finalSave->wait (-1);
        entry.finalSave.reset();
    }

    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<SharedConversationStore> store (new SharedConversationStore (folder, legacyFile));
    entry.store = store;
    return store;
}

void SharedConversationStore::release (std::shared_ptr<SharedConversationStore>& store)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (store == nullptr)
        return;
    // The registry holds weak pointers, so a count above 1 means another instance still holds the
    // store.
    if (store.use_count() > 1)
    {
        store.reset();
        return;
    }

    // The timer is stopped here on the message thread, before the store leaves it.
    store->stopTimer();
    auto done = std::make_shared<juce::WaitableEvent> (true);
    // Set before the clean-up task is queued, so an acquire that follows finds the event to wait
    // on.
    registry()[store->folder.getFullPathName()].finalSave = done;
    SharedWorkerServices::runCleanup ([last = std::move (store), done]() mutable
    {
        // Dropping the last reference runs the destructor and its save; only then is the event
        // signalled.
        last.reset();
        done->signal();
    });
}

std::shared_ptr<SharedConversationStore> SharedConversationStore::acquireDefault()
{
    return acquire (PlatformPaths::conversationStoreDir(), PlatformPaths::legacyConversationsFile());
}

int SharedConversationStore::liveStoreCount()
{
    int count = 0;
    for (auto& [key, entry] : registry())
        count += entry.store.expired() ? 0 : 1;
    return count;
}

SharedConversationStore::SharedConversationStore (juce::File f, const juce::File& legacyFile)
    : folder (std::move (f)),
      saver (manager, folder, saveThrottleMs, [] { return juce::Time::getMillisecondCounter(); },
             [this] { if (! isTimerRunning()) startTimer (dirtyPollMs); })
{
    // A folder with no store and no legacy file gives an empty manager without touching the disk.
    if (folder.isDirectory() || legacyFile.existsAsFile())
        manager.loadFromStore (folder, legacyFile);
}

SharedConversationStore::~SharedConversationStore()
{
    // Possibly on the clean-up pool (see release): the registry is left to the message thread.
    stopTimer();
    saver.save();
}

void SharedConversationStore::timerCallback()
{
    // saveIfDue applies the throttle; the timer stops once nothing is left unsaved, and it
    // restarts on the next change.
    saver.saveIfDue();
    if (! saver.isDirty())
        stopTimer();
}
