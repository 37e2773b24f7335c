#pragma once

#include "base/RequestEpoch.h"

#include <mutex>
#include <utility>
#include <vector>

class LicenseManager;

/** What all sign-in sessions of the process share: the registry of live instances (so that a
    sign-in, refresh or sign-out in one reaches the others) and the token mutex that every
    refresh, reload and recovery holds. Any thread. */
namespace LicenseManagerShared
{
    /** Recursive: a recovery holds it while it asks for a valid token, which takes it again. */
    std::recursive_mutex& tokenMutex();

    void registerInstance (LicenseManager* instance, SharedAliveFlag alive);
    void unregisterInstance (LicenseManager* instance);

    /** Every live instance except one, each with its alive flag. */
    std::vector<std::pair<LicenseManager*, SharedAliveFlag>> siblingsOf (const LicenseManager* instance);
}
