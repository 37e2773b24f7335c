/*
 * Settles the home directory the plug-in's data lives under and the profile, support and cache
 * roots derived from it, then does the one-time folder set-up. The constructor starts from the
 * platform's home and, only when that home lies inside an app container, switches to the
 * user-database home if a probe file can be written there. The three roots are then computed from
 * whichever home won, so everything later reads from that one home. initialise() relies on both
 * the original Environment and the chosen home: it copies the container's data over only when they
 * differ.
 */
#include "store/DataLayout.h"

#include "base/JsonFiles.h"
#include "store/ContainerMigration.h"
#include "store/PlatformPaths.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace
{
    // Matched as a substring anywhere in the platform home's full path.
    const char* const containerMarker = "/Library/Containers/";
    // Its presence in the profile root means the layout marker is never written again.
    const char* const layoutMarkerName = ".layout-migrated-v1";
    // Kept in the container's old profile, so each container's data is copied out at most once.
    const char* const containerMigratedMarkerName = ".container-migrated-v1";

    // For example, "/data" gives "/data/Tonehaven", while "" or "data" gives
    // "<fallback>/Tonehaven".
    juce::File xdgRoot (const juce::String& xdgValue, const juce::File& fallback)
    {
        // The XDG rules ignore relative values.
        if (xdgValue.isNotEmpty() && juce::File::isAbsolutePath (xdgValue))
            return juce::File (xdgValue).getChildFile ("Tonehaven");
        return fallback.getChildFile ("Tonehaven");
    }

    juce::File passwordEntryHome()
    {
        // sysconf returns -1 when there is no fixed limit, in which case a 16384-byte buffer is
        // used.
        auto size = ::sysconf (_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer ((size_t) (size > 0 ? size : 16384));
        passwd entry {};
        passwd* found = nullptr;
        // A lookup error, a missing entry or an empty pw_dir all give a default File, which the
        // constructor then rejects.
        if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0
            || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == 0)
            return {};
        return juce::File (juce::String::fromUTF8 (found->pw_dir));
    }

    bool writeMarker (const juce::File& marker)
    {
        return JsonFiles::replaceAtomically (marker, "1");
    }
}

DataLayout::Environment DataLayout::Environment::fromSystem()
{
    Environment e;
    e.home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Inside a container this can differ from the platform home above; the constructor compares
    // the two.
    e.userDatabaseHome = passwordEntryHome();
    e.dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    e.cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    return e;
}

DataLayout::DataLayout (Environment environment)
    : env (std::move (environment)), home (env.home)
{
    // Outside a container the platform home is always kept, whatever the user database says.
    if (homeIsInContainer())
    {
        const auto& realHome = env.userDatabaseHome;
        if (realHome != juce::File() && realHome.isDirectory() && realHome != env.home
            && realHomeIsWritable (realHome))
            home = realHome;
    }

    // The XDG values apply to whichever home was chosen; only the fallback folders follow the
    // home.
    profile = home.getChildFile (".tonehaven");
    support = supportRootFor (home);
    cache = cacheRootFor (home);
}

bool DataLayout::homeIsInContainer() const
{
    return env.home.getFullPathName().contains (containerMarker);
}

juce::File DataLayout::supportRootFor (const juce::File& base) const
{
    return xdgRoot (env.dataHome, base.getChildFile (".local/share"));
}

juce::File DataLayout::cacheRootFor (const juce::File& base) const
{
    return xdgRoot (env.cacheHome, base.getChildFile (".cache"));
}

bool DataLayout::realHomeIsWritable (const juce::File& realHome) const
{
    // The support folder this creates in the real home stays there even when the probe write then
    // fails.
    auto dir = supportRootFor (realHome);
    if (! PlatformPaths::ensureDirectory (dir))
        return false;

    auto probe = dir.getChildFile (writeProbeName);
    bool written = writeMarker (probe);
    // Both the write result and the file's presence on disk are required before the real home is
    // trusted.
    bool present = probe.existsAsFile();
    probe.deleteFile();
    return written && present;
}

void DataLayout::initialise() const
{
    // When the profile cannot be created, nothing is written, and the next run tries again.
    if (! profile.getChildFile (layoutMarkerName).existsAsFile() && PlatformPaths::ensureDirectory (profile))
        writeMarker (profile.getChildFile (layoutMarkerName));

    // The migration runs only when the constructor actually moved away from the container home.
    if (homeIsInContainer() && home != env.home)
        migrateOutOfContainer();
}

void DataLayout::migrateOutOfContainer() const
{
    // The container's own layout: its XDG variables, if any, belong to the real user.
    const auto oldProfile = env.home.getChildFile (".tonehaven");
    const auto oldSupport = env.home.getChildFile (".local/share/Tonehaven");

    // Present once a previous run has been through every step below.
    if (oldProfile.getChildFile (containerMigratedMarkerName).existsAsFile())
        return;

    ContainerMigration::copyMissingFiles (oldProfile, profile);

    const auto oldStore = oldSupport.getChildFile ("conversations");
    const auto newStore = support.getChildFile ("conversations");
    // The conversation stores are merged only when the old store is a folder and the new folder
    // exists or can be made.
    if (oldStore.isDirectory() && PlatformPaths::ensureDirectory (newStore))
        ContainerMigration::mergeConversationStores (oldStore, newStore);

    ContainerMigration::copyMissingFiles (oldSupport.getChildFile ("attachments"),
                                          support.getChildFile ("attachments"));

    const auto oldLegacy = oldSupport.getChildFile ("conversations.json");
    const auto newLegacy = support.getChildFile ("conversations.json");
    // The single-file legacy store is copied only when the real home has neither a legacy file nor
    // a store index, so it never competes with newer data.
    if (oldLegacy.existsAsFile() && ! newLegacy.exists() && ! newStore.getChildFile ("index.json").exists()
        && PlatformPaths::ensureDirectory (support))
        oldLegacy.copyFileTo (newLegacy);

    // The done marker goes into the old profile after every step has been tried; from then on the
    // early return above skips the migration.
    if (PlatformPaths::ensureDirectory (oldProfile))
        writeMarker (oldProfile.getChildFile (containerMigratedMarkerName));
}
