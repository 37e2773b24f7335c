#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/** Whether the service's host can be reached, and the moment it can be reached again. The chat
    window retries a failed answer as soon as the connection comes back.

    The state comes from a watcher thread, started with the first listener: it checks that the
    service host resolves and that a route to it exists, every 5 s while online and every 2 s
    while offline. When it cannot run, isOnline() stays true and listeners are refused, so
    callers fall back to their own timers. Tests inject states instead (the watcher then stops).

    Threading: reportState may be called from any thread; listeners always run on the message
    thread, and a listener removed before the posted call runs is not called. Stopping the
    watcher takes at most a few tens of milliseconds, even while a name lookup hangs. */
class NetworkReachability
{
public:
    static NetworkReachability& getInstance();
    ~NetworkReachability();

    bool isOnline() const noexcept { return online.load(); }

    /** -1 when nothing can be watched or the function is empty; otherwise an id never reused.
        The first listener starts the watcher. */
    int addOnlineEdgeListener (std::function<void()> listener);
    /** Negative ids are ignored. */
    void removeOnlineEdgeListener (int id);

    /** A new state from the watcher. Going from offline to online calls every listener
        registered at that moment (on the message thread); repeated states call nothing. */
    void reportState (bool isNowOnline);

    /** Stops the watcher and reports this state from now on. For tests. */
    void injectStateForTesting (bool isNowOnline);
    /** Stops the watcher, forgets the state and the listeners. For tests. */
    void resetForTesting();

    /** Starts the watcher for the service's web origin; false when it cannot run. */
    bool startWatching();
    /** Returns once the watcher thread has ended. */
    void stopWatching();
    bool isWatcherRunning() const;

private:
    NetworkReachability() = default;
    void watch (juce::String host, int port);

    std::atomic<bool> online { true };
    std::atomic<bool> watching { false };
    std::atomic<bool> injected { false };

    mutable std::mutex watcherLock;
    std::condition_variable wake;
    bool stopRequested = false;
    std::thread watcher;
    std::mutex lock;
    std::map<int, std::function<void()>> listeners;
    int nextListenerId = 1;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
