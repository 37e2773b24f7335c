#pragma once

#include "base/RequestEpoch.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class LicenseManager;

/** What all sign-in sessions of the process share: the registry of live instances (so that a
    sign-in, refresh or sign-out in one reaches the others), the token mutex that every
    refresh, reload and recovery holds, and the count of sign-outs that keeps work begun before
    a sign-out from saving a session afterwards. Any thread. */
namespace LicenseManagerShared
{
    /** Recursive: a recovery holds it while it asks for a valid token, which takes it again. */
    std::recursive_mutex& tokenMutex();

    /** How many sign-outs this process has seen; background work notes it before it reads the
        session. Never during a sign-out: it waits for one that is clearing the session. */
    std::uint64_t signOutGeneration();

    /** Runs work (which writes the session to memory or disk) unless a sign-out came after
        generation; returns whether it ran. A sign-out never falls in the middle of it. The
        commit mutex is held only around memory and file work, never across a network request,
        so a sign-out on the message thread never waits for the network; it nests inside the
        token mutex and the inter-process lock, and outside the session mutex. */
    bool commitUnlessSignedOutSince (std::uint64_t generation, const std::function<void()>& work);

    /** Runs work under the commit mutex, so no commit falls in the middle of it. */
    void runExclusively (const std::function<void()>& work);

    /** Counts a sign-out and runs clear (which removes the session from memory and disk) under
        the same mutex. */
    void commitSignOut (const std::function<void()>& clear);

    void registerInstance (LicenseManager* instance, SharedAliveFlag alive);
    void unregisterInstance (LicenseManager* instance);

    /** Every live instance except one, each with its alive flag. */
    std::vector<std::pair<LicenseManager*, SharedAliveFlag>> siblingsOf (const LicenseManager* instance);
}
