/*
 * Tracks whether the service host is reachable and tells listeners when it becomes reachable
 * again. A watcher thread probes the web origin in a loop and passes each result to reportState.
 * reportState swaps the online flag atomically, and only an offline-to-online change posts a call
 * to the message thread. That posted call looks up each listener again under the lock. A shared
 * alive flag, held weakly by posted calls, keeps them from touching the object after destruction.
 */
#include "service/NetworkReachability.h"

#include "service/ReachabilityProbe.h"
#include "service/ServiceEndpoints.h"

#include <juce_events/juce_events.h>

NetworkReachability& NetworkReachability::getInstance()
{
    // A function-local static, made on first use and destroyed at program exit.
    static NetworkReachability instance;
    return instance;
}

NetworkReachability::~NetworkReachability()
{
    // The watcher is joined first so it cannot report into a half-destroyed object; clearing alive
    // then makes any posted listener call return without using this.
    stopWatching();
    alive->store (false);
    std::lock_guard<std::mutex> l (lock);
    listeners.clear();
}

int NetworkReachability::addOnlineEdgeListener (std::function<void()> listener)
{
    // Once watching is set, by the watcher or by an injected state, no watcher is started;
    // otherwise the first listener starts one and gets -1 when it cannot.
    if (listener == nullptr || (! watching.load() && ! startWatching()))
        return -1;
    std::lock_guard<std::mutex> l (lock);
    const int id = nextListenerId++;
    listeners[id] = std::move (listener);
    return id;
}

void NetworkReachability::removeOnlineEdgeListener (int id)
{
    if (id < 0)
        return;
    std::lock_guard<std::mutex> l (lock);
    listeners.erase (id);
}

void NetworkReachability::reportState (bool isNowOnline)
{
    watching.store (true);
    // exchange makes the edge fire once: a false result, or true after true, returns here.
    const bool wasOnline = online.exchange (isNowOnline);
    if (! isNowOnline || wasOnline)
        return;

    // Ids are copied under the lock; each is looked up again when the posted call runs, so a
    // listener removed in between is skipped.
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> l (lock);
        for (auto& entry : listeners)
            ids.push_back (entry.first);
    }
    // Nothing to tell; the watcher outlives the windows, and posting from it while JUCE shuts
    // down would race the deletion of the message queue.
    if (ids.empty())
        return;

    std::weak_ptr<std::atomic<bool>> weakAlive = alive;
    juce::MessageManager::callAsync ([this, weakAlive, ids]
    {
        auto flag = weakAlive.lock();
        if (flag == nullptr || ! flag->load())
            return;
        for (int id : ids)
        {
            std::function<void()> listener;
            {
                std::lock_guard<std::mutex> l (lock);
                auto it = listeners.find (id);
                if (it == listeners.end())
                    continue;
                listener = it->second;
            }
            // Called outside the lock, so a listener may add or remove listeners.
            listener();
        }
    });
}

bool NetworkReachability::startWatching()
{
    juce::String host;
    int port = 0;
    if (injected.load() || ! ReachabilityProbe::splitOrigin (ServiceEndpoints::webOrigin(), host, port))
        return false;

    std::lock_guard<std::mutex> l (watcherLock);
    // A watcher that is already running is kept, and the call still succeeds.
    if (watcher.joinable())
        return true;
    stopRequested = false;
    watching.store (true);
    watcher = std::thread ([this, host, port] { watch (host, port); });
    return true;
}

void NetworkReachability::watch (juce::String host, int port)
{
    auto shouldStop = [this]
    {
        std::lock_guard<std::mutex> l (watcherLock);
        return stopRequested;
    };

    while (! shouldStop())
    {
        const bool reachable = ReachabilityProbe::isReachable (host, port, shouldStop);
        // Checked again after the probe so that no state is reported once a stop was requested.
        if (shouldStop())
            return;
        reportState (reachable);

        std::unique_lock<std::mutex> l (watcherLock);
        // Waits 5 s between probes while reachable and 2 s while not; the notify in stopWatching
        // ends the wait early.
        wake.wait_for (l, std::chrono::milliseconds (reachable ? 5000 : 2000), [this] { return stopRequested; });
    }
}

void NetworkReachability::stopWatching()
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> l (watcherLock);
        stopRequested = true;
        // The thread is moved out under the lock but joined outside it, because the watcher takes
        // watcherLock in shouldStop and a join while holding it would never return.
        ending = std::move (watcher);
    }
    wake.notify_all();
    if (ending.joinable())
        ending.join();
}

bool NetworkReachability::isWatcherRunning() const
{
    std::lock_guard<std::mutex> l (watcherLock);
    return watcher.joinable();
}

void NetworkReachability::injectStateForTesting (bool isNowOnline)
{
    // Setting injected makes later startWatching calls fail, so no watcher overwrites the injected
    // state.
    injected.store (true);
    stopWatching();
    reportState (isNowOnline);
}

void NetworkReachability::resetForTesting()
{
    stopWatching();
    std::lock_guard<std::mutex> l (lock);
    listeners.clear();
    watching.store (false);
    injected.store (false);
    online.store (true);
}
