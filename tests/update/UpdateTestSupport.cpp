/*
 * Builds update fixtures on disk with external programs. openssl makes an Ed25519 key, and
 * makeFakeBundle writes a module and a version file. makeFakePackage stages a bundle and an
 * executable app with their version files and tars them. treeFingerprint hashes every file in a
 * tree.
 */
#include "UpdateTestSupport.h"

#include "update/InstalledPluginVersion.h"

#include <juce_cryptography/juce_cryptography.h>

namespace testsupport
{
    juce::File makeSigningKey (const juce::File& dir)
    {
        const auto key = dir.getChildFile ("signing-key.pem");
        juce::ChildProcess openssl;
        // If openssl cannot start or does not finish within 20 s, the key file may be missing, yet
        // its path is still returned.
        if (openssl.start (juce::StringArray { "openssl", "genpkey", "-algorithm", "ed25519", "-out", key.getFullPathName() }))
            openssl.waitForProcessToFinish (20000);
        return key;
    }

    void makeFakeBundle (const juce::File& bundle, const juce::String& version, const juce::String& moduleText)
    {
        bundle.getChildFile ("Contents/x86_64-linux").createDirectory();
        bundle.getChildFile ("Contents/x86_64-linux/Tonehaven.so").replaceWithText (moduleText, false, false, "\n");
        InstalledPluginVersion::versionFileOf (bundle).replaceWithText (InstalledPluginVersion::versionFileText (version), false, false, "\n");
    }

    juce::File makeFakePackage (const juce::File& dir, const juce::String& version, const juce::String& moduleText)
    {
        const auto stage = dir.getChildFile ("stage-" + version);
        makeFakeBundle (stage.getChildFile ("Tonehaven.vst3"), version, moduleText);
        const auto app = stage.getChildFile ("Tonehaven");
        app.replaceWithText ("#!/bin/sh\necho app " + version + "\n", false, false, "\n");
        app.setExecutePermission (true);
        InstalledPluginVersion::versionFileOf (app).replaceWithText (InstalledPluginVersion::versionFileText (version), false, false, "\n");

        const auto package = dir.getChildFile ("Tonehaven-" + version + "-linux.tar.gz");
        juce::ChildProcess tar;
        // -C makes the archive entries relative to the stage, so the package holds Tonehaven.vst3,
        // Tonehaven and Tonehaven.Info.plist at its top level. The last name is expected to match
        // the file versionFileOf wrote beside the app.
        if (tar.start (juce::StringArray { "tar", "-czf", package.getFullPathName(), "-C", stage.getFullPathName(),
                                           "Tonehaven.vst3", "Tonehaven", "Tonehaven.Info.plist" }))
            tar.waitForProcessToFinish (20000);
        stage.deleteRecursively();
        return package;
    }

    juce::String treeFingerprint (const juce::File& dir)
    {
        // Only files count, found recursively without following links, and sorting fixes their
        // order. An empty directory added or removed therefore leaves the print unchanged.
        auto files = dir.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
        files.sort();
        juce::String print;
        for (auto& f : files)
            print << f.getRelativePathFrom (dir) << " " << juce::SHA256 (f).toHexString() << "\n";
        return print;
    }
}
