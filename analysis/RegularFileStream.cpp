/*
 * Opens the path without blocking and checks on the descriptor that it is a regular file,
 * recording its size at that moment. Reads use pread at a position the stream tracks itself, so
 * the descriptor's own offset is never used.
 */
#include "analysis/RegularFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tonehaven
{
RegularFileStream::RegularFileStream (const juce::File& file)
{
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer that may never come
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A failed open keeps the default status cannotOpen.
    if (fd < 0)
        return;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        status = Status::notRegular;
        ::close (fd);
        fd = -1;
        return;
    }

    size = (juce::int64) info.st_size;
    status = Status::ok;
}

RegularFileStream::~RegularFileStream()
{
    if (fd >= 0)
        ::close (fd);
}

int RegularFileStream::read (void* destBuffer, int maxBytesToRead)
{
    if (fd < 0 || maxBytesToRead <= 0)
        return 0;

    auto* dest = static_cast<char*> (destBuffer);
    int done = 0;
    while (done < maxBytesToRead)
    {
        const auto n = ::pread (fd, dest + done, (size_t) (maxBytesToRead - done), (off_t) position);
        // An interrupted call is retried. End of file or an error stops the loop, so fewer bytes
        // than asked can be returned.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (int) n;
        position += n;
    }
    return done;
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    if (fd < 0)
        return false;
    // Targets are clamped to 0 and size, so seeking past the end lands at size and still returns
    // true.
    position = juce::jlimit ((juce::int64) 0, size, newPosition);
    return true;
}
}
