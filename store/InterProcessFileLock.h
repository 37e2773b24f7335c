#pragma once

#include <juce_core/juce_core.h>

/** An exclusive lock shared by every process of the user: flock on a file in the user's profile
    folder, created with mode 0600.

    JUCE's InterProcessLock is not used because on Linux it locks a file in a folder shared by
    all users, and reports success without locking anything when another user made that file.
    The kernel drops the lock when the holder exits or crashes. Two objects on the same file
    exclude each other even within one process, so a thread must not nest them; callers put a
    process-wide mutex in front. Not copyable; lives on one thread. */
class InterProcessFileLock
{
public:
    /** Opens (creating it and its folder when needed) and locks lockFile. With wait false it
        gives up at once when another holder has the lock. */
    explicit InterProcessFileLock (const juce::File& lockFile, bool wait = true);
    ~InterProcessFileLock();

    /** True when the lock is held. */
    bool isLocked() const noexcept { return fd >= 0; }

    /** The lock file of a named lock: "<name>.lock" in the profile folder. */
    static juce::File fileForName (const juce::String& name);

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (InterProcessFileLock)
};
