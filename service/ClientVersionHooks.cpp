/*
 * Keeps process-wide hooks for the reported version and the 426 handler in a function-local static
 * guarded by one mutex. Each reader copies the function under the lock and calls it afterwards, so
 * a hook may itself call install without deadlocking.
 */
#include "service/ClientVersionHooks.h"

#include "BuildVersion.h"

#include <mutex>

namespace
{
    struct Hooks
    {
        std::mutex lock;
        ClientVersionHooks::VersionSource version;
        ClientVersionHooks::UpgradeRequiredHandler upgradeRequired;
    };

    Hooks& hooks()
    {
        static Hooks h;
        return h;
    }
}

namespace ClientVersionHooks
{
    void install (VersionSource version, UpgradeRequiredHandler upgradeRequired)
    {
        auto& h = hooks();
        std::lock_guard<std::mutex> l (h.lock);
        h.version = std::move (version);
        h.upgradeRequired = std::move (upgradeRequired);
    }

    void reset()
    {
        // Empty functions restore the defaults: the build's version and no upgrade handling.
        install ({}, {});
    }

    juce::String reportedVersion()
    {
        VersionSource source;
        {
            auto& h = hooks();
            std::lock_guard<std::mutex> l (h.lock);
            source = h.version;
        }
        // Without an installed source, the build's version macro is reported.
        return source != nullptr ? source() : juce::String (TONEHAVEN_CFG_VERSION);
    }

    void upgradeRequired (const juce::String& body)
    {
        UpgradeRequiredHandler handler;
        {
            auto& h = hooks();
            std::lock_guard<std::mutex> l (h.lock);
            handler = h.upgradeRequired;
        }
        if (handler != nullptr)
            handler (body);
    }
}
