/*
 * Installs a signed tar.gz update. install checks the signature again, unpacks into a hidden
 * staging folder inside the VST3 folder, and checks that the bundle has a module and a version no
 * older than the one offered. It then renames the bundle into place, keeping the old bundle in the
 * stage until that succeeds. When the package also holds the app, installApp stages it beside the
 * app folder and renames it and its version file into place. A Cleanup guard deletes the stage,
 * including the displaced old bundle, on every return.
 */
#include "update/UpdateInstaller.h"

#include "update/InstalledPluginVersion.h"

#include <cstdio>
#include <sys/stat.h>

namespace
{
    // Two minutes, after which tar is killed and the install fails.
    constexpr int unpackTimeoutMs = 120000;

    bool renameInPlace (const juce::File& from, const juce::File& to)
    {
        // std::rename works only within one file system, which is why both staging folders are
        // made inside their destination folders.
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    }

    // Returns an empty string on success, otherwise a reason for the user.
    juce::String unpack (const juce::File& package, const juce::File& into)
    {
        // Owners and special permission bits in the archive are not taken over.
        juce::ChildProcess tar;
        if (! tar.start (juce::StringArray { "tar", "--extract", "--gzip", "--no-same-owner", "--no-same-permissions",
                                             "--file", package.getFullPathName(), "--directory", into.getFullPathName() },
                         juce::ChildProcess::wantStdErr))
            return "the unpacking program (tar) could not be started";
        // Output is read to its end before waiting, so tar cannot stall on a full stderr pipe.
        const auto errors = tar.readAllProcessOutput().trim();
        if (! tar.waitForProcessToFinish (unpackTimeoutMs))
        {
            tar.kill();
            return "unpacking took too long";
        }
        if (tar.getExitCode() != 0)
            return "the package could not be unpacked" + (errors.isNotEmpty() ? " (" + errors.upToFirstOccurrenceOf ("\n", false, false) + ")" : juce::String());
        return {};
    }

    bool hasModule (const juce::File& bundle)
    {
        // A bundle counts only if some ".so" lies anywhere below its Contents folder.
        return ! bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so").isEmpty();
    }

    juce::File uniqueHiddenChild (const juce::File& folder, const juce::String& prefix)
    {
        // A dot-prefixed random 64-bit hex name; getNonexistentChildFile changes it if the name is
        // already taken.
        return folder.getNonexistentChildFile ("." + prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false);
    }

    juce::String installApp (const juce::File& stagedApp, const juce::File& stagedVersionFile,
                             const UpdateInstaller::Destinations& to)
    {
        if (! to.appFolder.createDirectory())
            return "the folder " + to.appFolder.getFullPathName() + " could not be made";

        // Copied beside the destination first, so the final step is a rename on one file system.
        const auto stage = uniqueHiddenChild (to.appFolder, "tonehaven-update-");
        if (! stage.createDirectory())
            return "no staging folder could be made in " + to.appFolder.getFullPathName();
        const auto app = stage.getChildFile ("tonehaven"), versionFile = stage.getChildFile ("tonehaven.Info.plist");
        const auto finalVersionFile = InstalledPluginVersion::versionFileOf (to.app());
        juce::String problem;
        // Mode 0755 makes the copied app executable; a failed chmod counts as a failed copy.
        if (! stagedApp.copyFileTo (app) || ::chmod (app.getFullPathName().toRawUTF8(), 0755) != 0)
            problem = "the app could not be copied";
        else if (stagedVersionFile.existsAsFile() && ! stagedVersionFile.copyFileTo (versionFile))
            problem = "the app's version file could not be copied";
        else if (! renameInPlace (app, to.app()))
            problem = "the app could not be replaced";
        else if (versionFile.existsAsFile() && ! renameInPlace (versionFile, finalVersionFile))
            problem = "the app's version file could not be replaced";
        // Runs on every outcome, so nothing of the stage stays in the app folder.
        stage.deleteRecursively();
        return problem;
    }
}

UpdateInstaller::Destinations UpdateInstaller::Destinations::forUser()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The per-user plug-in folder ~/.vst3 and the app folder ~/.local/bin.
    return { home.getChildFile (".vst3"), home.getChildFile (".local").getChildFile ("bin") };
}

UpdateInstaller::Result UpdateInstaller::install (const juce::File& package, const juce::String& signatureBase64,
                                                  const juce::String& offeredVersion, const Destinations& to,
                                                  const juce::String& publicKeyHex)
{
    Result result;
    auto fail = [&result] (const juce::String& why) { result.error = why; return result; };

    if (! package.existsAsFile())
        return fail ("the downloaded package is missing");
    // The file may have changed since it was verified after the download.
    if (! PackageSignature::verifyFile (package, signatureBase64, publicKeyHex))
        return fail ("the package's signature is not valid");

    if (! to.vst3Folder.createDirectory())
        return fail ("the folder " + to.vst3Folder.getFullPathName() + " could not be made");
    // Hidden, so hosts scanning the folder never see a half-unpacked bundle.
    const auto stage = uniqueHiddenChild (to.vst3Folder, "tonehaven-update-");
    if (! stage.createDirectory())
        return fail ("no staging folder could be made in " + to.vst3Folder.getFullPathName());
    // Its destructor runs on every return below, deleting the stage and what it holds, including
    // previous.vst3 after a successful swap.
    struct Cleanup { juce::File dir; ~Cleanup() { dir.deleteRecursively(); } } cleanup { stage };

    if (auto problem = unpack (package, stage); problem.isNotEmpty())
        return fail (problem);

    const auto stagedBundle = stage.getChildFile (bundleName);
    if (! stagedBundle.isDirectory() || ! hasModule (stagedBundle))
        return fail ("the package holds no plug-in bundle");
    const auto version = InstalledPluginVersion::readVersion (stagedBundle);
    if (version.isEmpty())
        return fail ("the package's bundle carries no version");
    // An empty offered version skips this check and an equal one passes; a bundle of "1.2.0"
    // against an offer of "1.3.0" fails.
    if (offeredVersion.trim().isNotEmpty() && InstalledPluginVersion::compare (version, offeredVersion) < 0)
        return fail ("the package holds version " + version + ", older than the " + offeredVersion.trim() + " offered");

    const auto destination = to.bundle();
    const auto previous = stage.getChildFile ("previous.vst3");
    const bool hadPrevious = destination.exists();
    // The old bundle is moved into the stage rather than deleted, so it can be renamed back if the
    // new one cannot be moved in.
    if (hadPrevious && ! renameInPlace (destination, previous))
        return fail ("the installed plug-in could not be moved aside");
    if (! renameInPlace (stagedBundle, destination))
    {
        if (hadPrevious)
            renameInPlace (previous, destination);
        return fail ("the new plug-in could not be moved into " + to.vst3Folder.getFullPathName());
    }

    const auto stagedApp = stage.getChildFile (appName);
    // The app is optional; when it fails, the plug-in stays updated but the install is still
    // reported as failed.
    if (stagedApp.existsAsFile())
        if (auto problem = installApp (stagedApp, InstalledPluginVersion::versionFileOf (stagedApp), to); problem.isNotEmpty())
            return fail ("the plug-in was updated, but " + problem);

    result.ok = true;
    // Read from the installed location, after the move.
    result.installedVersion = InstalledPluginVersion::readVersion (destination);
    return result;
}
