#pragma once

#include "update/PackageSignature.h"

#include <juce_core/juce_core.h>

/** Puts a downloaded update package in place. A package is a .tar.gz holding "Tonehaven.vst3"
    (with its version file), the app "Tonehaven" and the app's version file.

    The package's signature is checked again right before it is unpacked; nothing in it is run.
    It is unpacked into a hidden staging folder beside the VST3 folder, its bundle is checked (the
    version it carries must not be older than the one offered), and the bundle is swapped in with
    a rename: a host that has the old module loaded keeps running it and loads the new one the
    next time it starts. The app replaces the old one the same way. A failure at any step leaves
    the installed bundle and app as they were.

    Threading: install() blocks (it unpacks with the system's tar); call it on a worker. */
class UpdateInstaller
{
public:
    struct Destinations
    {
        juce::File vst3Folder;  // the bundle goes to vst3Folder/Tonehaven.vst3
        juce::File appFolder;   // the app goes to appFolder/tonehaven

        juce::File bundle() const { return vst3Folder.getChildFile ("Tonehaven.vst3"); }
        juce::File app() const    { return appFolder.getChildFile ("tonehaven"); }

        /** ~/.vst3 and ~/.local/bin, where scripts/install.sh puts them. */
        static Destinations forUser();
    };

    struct Result
    {
        bool ok = false;
        juce::String error;             // why it failed, for the user
        juce::String installedVersion;  // the version now in place
    };

    static Result install (const juce::File& package, const juce::String& signatureBase64, const juce::String& offeredVersion,
                           const Destinations& destinations,
                           const juce::String& publicKeyHex = PackageSignature::builtInPublicKey());

    /** Names of the package's entries. */
    static constexpr const char* bundleName = "Tonehaven.vst3";
    static constexpr const char* appName = "Tonehaven";
};
