#include "service/NetworkReachability.h"

#include <juce_events/juce_events.h>

NetworkReachability& NetworkReachability::getInstance()
{
    static NetworkReachability instance;
    return instance;
}

NetworkReachability::~NetworkReachability()
{
    alive->store (false);
    std::lock_guard<std::mutex> l (lock);
    listeners.clear();
}

int NetworkReachability::addOnlineEdgeListener (std::function<void()> listener)
{
    if (! watching.load() || listener == nullptr)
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
    const bool wasOnline = online.exchange (isNowOnline);
    if (! isNowOnline || wasOnline)
        return;

    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> l (lock);
        for (auto& entry : listeners)
            ids.push_back (entry.first);
    }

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
            listener();
        }
    });
}

void NetworkReachability::resetForTesting()
{
    std::lock_guard<std::mutex> l (lock);
    listeners.clear();
    watching.store (false);
    online.store (true);
}
