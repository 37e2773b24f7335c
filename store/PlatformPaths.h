#pragma once

#include <juce_core/juce_core.h>

/** Every file location of the plug-in.

    The roots are settled once per process (see DataLayout) and cached; every function may be
    called from any thread. None of the location functions creates anything. */
namespace PlatformPaths
{
    /** Runs the one-time set-up of the data folders (layout marker, moving data out of an app
        container) exactly once per process; later calls return at once. The root functions
        call it themselves, so any first use initialises. */
    void initialise();

    /** "~/.tonehaven": session, secrets, crash reports, trending cache. */
    juce::File profileRoot();
    /** $XDG_DATA_HOME/Tonehaven (by default ~/.local/share/Tonehaven): conversations, attachments. */
    juce::File supportRoot();
    /** $XDG_CACHE_HOME/Tonehaven (by default ~/.cache/Tonehaven): downloads. */
    juce::File cacheRoot();

    juce::File secretsDir();
    juce::File authMetadataFile();
    juce::File avatarCacheFile();
    juce::File consentFile();
    juce::File crashReportsDir();
    juce::File trendingCacheDir();
    juce::File trendingPrefsFile();
    juce::File conversationStoreDir();
    juce::File legacyConversationsFile();
    juce::File attachmentImagesDir();
    juce::File updateCacheDir();

    /** True when dir is a directory or could be created, with its parents. */
    bool ensureDirectory (const juce::File& dir);

    /** Creates the crash reports folder and keeps its path where a signal handler can read it.
        Called when the crash handler is installed. */
    void primeCrashPathForSignalHandler();

    /** The same for a given folder (used by tests). A path of 512 bytes or more is not kept. */
    void primeCrashPathForSignalHandler (const juce::File& crashReportsDirectory);

    /** The primed crash reports path as UTF-8, or nullptr when none was primed. Neither
        allocates nor locks, so a signal handler may call it. */
    const char* primedCrashReportsDirUtf8() noexcept;
}
