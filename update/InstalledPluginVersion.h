#pragma once

#include <juce_core/juce_core.h>

/** The version of the plug-in on disk, read from its version file: the bundle's
    "Contents/Info.plist", or for the standalone app the file named after it plus ".Info.plist"
    beside it. Both are written by the build and by the update installer.

    Threading: stateless; any thread. */
class InstalledPluginVersion
{
public:
    /** True when name ends, ignoring case, in ".component", ".vst3", ".aaxplugin", ".appex" or ".app". */
    static bool isPluginBundleName (const juce::String& name);

    /** The bundle the running code was loaded from: the first of at most eight parent folders of
        the running module whose name passes isPluginBundleName. Outside a bundle (the standalone
        app) the running executable itself when a version file sits beside it; else nothing. */
    static juce::File runningBundle();

    /** The same walk, from a given module or executable file. */
    static juce::File bundleContaining (const juce::File& moduleFile);

    /** Where the version of bundle is written: "Contents/Info.plist" of a bundle folder, or the
        ".Info.plist" file beside an executable. */
    static juce::File versionFileOf (const juce::File& bundle);

    /** The version written in bundle's version file; empty when missing, empty or unreadable. */
    static juce::String readVersion (const juce::File& bundle);

    /** The CFBundleShortVersionString of a property list's text; empty when it has none. */
    static juce::String parseShortVersion (const juce::String& plistText);

    /** A version file's text for version (the form the build writes). */
    static juce::String versionFileText (const juce::String& version);

    /** Compares the first three numeric components (missing ones count 0): negative when a is
        older than b, zero when equal, positive when newer. */
    static int compare (const juce::String& a, const juce::String& b);
};
