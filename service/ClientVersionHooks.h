#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** How the network clients take part in updating without depending on the update logic: the
    version they report in their headers, and where the body of a 426 ("upgrade required") answer
    goes. The owner of the update checker installs both; until then the build's own version is
    reported and a 426 only ends the request with its error. Safe to call from any thread. */
namespace ClientVersionHooks
{
    using VersionSource = std::function<juce::String()>;
    using UpgradeRequiredHandler = std::function<void (const juce::String& body)>;

    void install (VersionSource version, UpgradeRequiredHandler upgradeRequired);
    void reset();

    /** The version to report: the installed source's, or the build's. */
    juce::String reportedVersion();

    /** Hands a 426 body to the installed handler, if any. */
    void upgradeRequired (const juce::String& body);
}
