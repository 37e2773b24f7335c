#include "store/SharedConversationStore.h"

#include "store/PlatformPaths.h"

#include <map>

namespace
{
    constexpr int dirtyPollMs = 250;

    std::map<juce::String, std::weak_ptr<SharedConversationStore>>& registry()
    {
        static std::map<juce::String, std::weak_ptr<SharedConversationStore>> stores;
        return stores;
    }
}

std::shared_ptr<SharedConversationStore> SharedConversationStore::acquire (const juce::File& folder, const juce::File& legacyFile)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& stores = registry();
    const auto key = folder.getFullPathName();
    if (auto existing = stores[key].lock())
        return existing;

    std::shared_ptr<SharedConversationStore> store (new SharedConversationStore (folder, legacyFile));
    stores[key] = store;
    return store;
}

std::shared_ptr<SharedConversationStore> SharedConversationStore::acquireDefault()
{
    return acquire (PlatformPaths::conversationStoreDir(), PlatformPaths::legacyConversationsFile());
}

int SharedConversationStore::liveStoreCount()
{
    int count = 0;
    for (auto& [key, store] : registry())
        count += store.expired() ? 0 : 1;
    return count;
}

SharedConversationStore::SharedConversationStore (juce::File f, const juce::File& legacyFile)
    : folder (std::move (f)),
      saver (manager, folder, saveThrottleMs, [] { return juce::Time::getMillisecondCounter(); },
             [this] { if (! isTimerRunning()) startTimer (dirtyPollMs); })
{
    if (folder.isDirectory() || legacyFile.existsAsFile())
        manager.loadFromStore (folder, legacyFile);
}

SharedConversationStore::~SharedConversationStore()
{
    stopTimer();
    saver.save();
    auto& stores = registry();
    auto it = stores.find (folder.getFullPathName());
    if (it != stores.end() && it->second.expired())
        stores.erase (it);
}

void SharedConversationStore::timerCallback()
{
    saver.saveIfDue();
    if (! saver.isDirty())
        stopTimer();
}
