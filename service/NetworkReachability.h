#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** Whether the service's host can be reached, and the moment it can be reached again. The chat
    window retries a failed answer as soon as the connection comes back.

    The state comes from a source that reports it (`reportState`): the platform watcher, or a
    test. Until a source has reported, nothing is watched: isOnline() is true and listeners are
    refused, so callers fall back to their own timers.

    Threading: reportState may be called from any thread; listeners always run on the message
    thread, and a listener removed before the posted call runs is not called. */
class NetworkReachability
{
public:
    static NetworkReachability& getInstance();
    ~NetworkReachability();

    bool isOnline() const noexcept { return online.load(); }

    /** -1 when nothing is watched or the function is empty; otherwise an id never reused. */
    int addOnlineEdgeListener (std::function<void()> listener);
    /** Negative ids are ignored. */
    void removeOnlineEdgeListener (int id);

    /** A new state from the watcher. Going from offline to online calls every listener
        registered at that moment (on the message thread); repeated states call nothing. */
    void reportState (bool isNowOnline);

    /** Forgets the state and the listeners: nothing is watched afterwards. For tests. */
    void resetForTesting();

private:
    NetworkReachability() = default;

    std::atomic<bool> online { true };
    std::atomic<bool> watching { false };
    std::mutex lock;
    std::map<int, std::function<void()>> listeners;
    int nextListenerId = 1;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
