/*
 * Implements the per-user exclusive lock as an open file descriptor holding flock. A lock that
 * cannot be taken leaves fd at -1.
 */
#include "store/InterProcessFileLock.h"

#include "store/PlatformPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

InterProcessFileLock::InterProcessFileLock (const juce::File& lockFile, bool wait)
{
    if (! PlatformPaths::ensureDirectory (lockFile.getParentDirectory()))
        return;

    // O_CLOEXEC keeps the locked descriptor from being inherited by child processes.
    auto handle = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0)
        return;

    // A file left by an older build may carry wider permissions.
    ::fchmod (handle, 0600);

    int result;
    // A signal interrupting flock gives EINTR; the call is retried instead of being treated as a
    // failure.
    do
        result = ::flock (handle, wait ? LOCK_EX : (LOCK_EX | LOCK_NB));
    while (result != 0 && errno == EINTR);

    // Without waiting, a lock held elsewhere fails here, and the descriptor is closed again.
    if (result != 0)
    {
        ::close (handle);
        return;
    }

    fd = handle;
}

InterProcessFileLock::~InterProcessFileLock()
{
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
    }
}

juce::File InterProcessFileLock::fileForName (const juce::String& name)
{
    return PlatformPaths::profileRoot().getChildFile (name + ".lock");
}
