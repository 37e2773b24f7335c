#include "account/LicenseManagerShared.h"

#include <algorithm>

namespace LicenseManagerShared
{
namespace
{
    std::mutex& sharedRegistryMutex()
    {
        static std::mutex m;
        return m;
    }

    std::vector<std::pair<LicenseManager*, SharedAliveFlag>>& sharedRegistry()
    {
        static std::vector<std::pair<LicenseManager*, SharedAliveFlag>> r;
        return r;
    }
}

std::recursive_mutex& tokenMutex()
{
    static std::recursive_mutex m;
    return m;
}

void registerInstance (LicenseManager* instance, SharedAliveFlag alive)
{
    std::lock_guard<std::mutex> l (sharedRegistryMutex());
    sharedRegistry().emplace_back (instance, std::move (alive));
}

void unregisterInstance (LicenseManager* instance)
{
    std::lock_guard<std::mutex> l (sharedRegistryMutex());
    auto& r = sharedRegistry();
    r.erase (std::remove_if (r.begin(), r.end(), [instance] (auto& e) { return e.first == instance; }), r.end());
}

std::vector<std::pair<LicenseManager*, SharedAliveFlag>> siblingsOf (const LicenseManager* instance)
{
    std::lock_guard<std::mutex> l (sharedRegistryMutex());
    std::vector<std::pair<LicenseManager*, SharedAliveFlag>> others;
    for (auto& e : sharedRegistry())
        if (e.first != instance)
            others.push_back (e);
    return others;
}
}
