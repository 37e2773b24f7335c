/*
 * Holds the process-wide state behind the shared header in function-local statics created on first
 * use. The commit mutex covers three things: reading the sign-out count, committing session writes
 * that check the count, and counting a sign-out together with its clear. A commit therefore sees
 * either no sign-out or a finished one. The instance registry has its own mutex and hands out
 * copies.
 */
#include "account/LicenseManagerShared.h"

#include <algorithm>
#include <atomic>

namespace LicenseManagerShared
{
namespace
{
    std::mutex& sharedRegistryMutex()
    {
        static std::mutex m;
        return m;
    }

    std::mutex& commitMutex()
    {
        static std::mutex m;
        return m;
    }

    std::atomic<std::uint64_t>& signOuts()
    {
        static std::atomic<std::uint64_t> count { 0 };
        return count;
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

std::uint64_t signOutGeneration()
{
    // Under the mutex: work that notes the count while a sign-out is clearing the files could
    // otherwise read them before they are gone and still save its result.
    std::lock_guard<std::mutex> l (commitMutex());
    return signOuts().load();
}

bool commitUnlessSignedOutSince (std::uint64_t generation, const std::function<void()>& work)
{
    std::lock_guard<std::mutex> l (commitMutex());
    // Any sign-out since the count was noted drops the work. For example, noted 2 and now 3 means
    // the work does not run.
    if (signOuts().load() != generation)
        return false;
    work();
    return true;
}

void runExclusively (const std::function<void()>& work)
{
    std::lock_guard<std::mutex> l (commitMutex());
    work();
}

void commitSignOut (const std::function<void()>& clear)
{
    std::lock_guard<std::mutex> l (commitMutex());
    ++signOuts();
    clear();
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
    // Every entry for the instance is removed, so a double registration is fully undone.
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
