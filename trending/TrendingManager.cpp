#include "trending/TrendingManager.h"

std::vector<TrendingManager::Item> TrendingManager::getItems() const
{
    std::lock_guard<std::mutex> l (itemsLock);
    return items;
}
