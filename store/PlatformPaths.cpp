/*
 * Holds the process-wide DataLayout and derives every file location from its three roots. Each
 * root function first runs the one-time set-up, then returns a value cached on first use.
 * ensureDirectory creates owner-only folders with their parents. The crash path is copied into a
 * fixed buffer so that a signal handler can read it without allocating.
 */
#include "store/PlatformPaths.h"

#include "store/DataLayout.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace PlatformPaths
{
namespace
{
    const DataLayout& layout()
    {
        // A function-local static is built on first call, and C++ makes that construction
        // thread-safe.
        static const DataLayout instance (DataLayout::Environment::fromSystem());
        return instance;
    }

    constexpr size_t crashPathCapacity = 512;
    char crashPathBuffer[crashPathCapacity] = {};
    std::atomic<bool> crashPathValid { false };
}

void initialise()
{
    static std::once_flag once;
    // call_once makes concurrent first callers wait until the set-up has finished.
    std::call_once (once, [] { layout().initialise(); });
}

juce::File profileRoot()
{
    initialise();
    // initialise() runs before the root is first read, so any migration out of a container is done
    // before any caller uses the path.
    static const juce::File root = layout().profileRoot();
    return root;
}

juce::File supportRoot()
{
    initialise();
    static const juce::File root = layout().supportRoot();
    return root;
}

juce::File cacheRoot()
{
    initialise();
    static const juce::File root = layout().cacheRoot();
    return root;
}

juce::File secretsDir()              { return profileRoot().getChildFile ("secrets"); }
juce::File authMetadataFile()        { return profileRoot().getChildFile ("auth.json"); }
juce::File avatarCacheFile()         { return profileRoot().getChildFile ("avatar.png"); }
juce::File consentFile()             { return profileRoot().getChildFile ("audio_consent.json"); }
juce::File crashReportsDir()         { return profileRoot().getChildFile ("crash_reports"); }
juce::File trendingCacheDir()        { return profileRoot().getChildFile ("trending"); }
juce::File trendingPrefsFile()       { return trendingCacheDir().getChildFile ("dismissed.json"); }
juce::File conversationStoreDir()    { return supportRoot().getChildFile ("conversations"); }
juce::File legacyConversationsFile() { return supportRoot().getChildFile ("conversations.json"); }
juce::File attachmentImagesDir()     { return supportRoot().getChildFile ("attachments").getChildFile ("images"); }
juce::File updateCacheDir()          { return cacheRoot().getChildFile ("Updates"); }

bool ensureDirectory (const juce::File& dir)
{
    if (dir.isDirectory())
        return true;
    // The recursion stops at the file-system root, whose parent is itself.
    if (dir == dir.getParentDirectory() || ! ensureDirectory (dir.getParentDirectory()))
        return false;
    // Folders the program makes hold the user's conversations and sign-in: only the user may
    // look inside (existing folders keep the permissions they have).
    ::mkdir (dir.getFullPathName().toRawUTF8(), 0700);
    return dir.isDirectory();
}

void primeCrashPathForSignalHandler()
{
    primeCrashPathForSignalHandler (crashReportsDir());
}

void primeCrashPathForSignalHandler (const juce::File& crashReportsDirectory)
{
    ensureDirectory (crashReportsDirectory);

    const char* utf8 = crashReportsDirectory.getFullPathName().toRawUTF8();
    const auto length = std::strlen (utf8);

    // A handler that reads half-written text would write its report somewhere else entirely.
    crashPathValid.store (false, std::memory_order_release);
    // The buffer needs room for the terminating zero, so 511 bytes is the longest path kept.
    if (length == 0 || length >= crashPathCapacity)
        return;

    std::memcpy (crashPathBuffer, utf8, length + 1);
    // This release store pairs with the acquire load in primedCrashReportsDirUtf8, so the copied
    // bytes are visible before the flag is.
    crashPathValid.store (true, std::memory_order_release);
}

const char* primedCrashReportsDirUtf8() noexcept
{
    return crashPathValid.load (std::memory_order_acquire) ? crashPathBuffer : nullptr;
}
}
