/*
 * Implements the JSON file helpers with POSIX calls. replaceAtomically writes a uniquely named
 * hidden temporary file, syncs it, renames it over the target and then syncs the folder; writeJson
 * sends JsonText's text through it. The readers load UTF-8 text and keep only a parsed JSON
 * object, and parseOrSetAside also renames a file it cannot read out of the way.
 */
#include "base/JsonFiles.h"

#include "base/JsonText.h"
#include "base/Utf8Text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JsonFiles
{
namespace
{
    // write may store fewer bytes than asked or be interrupted by a signal, so this loops until
    // everything is written. It retries on EINTR and gives up on any other error.
    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            auto written = ::write (fd, data, size);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += written;
            size -= (size_t) written;
        }
        return true;
    }

    // The rename is only durable once the directory entry itself reaches the disk.
    void syncDirectory (const juce::File& dir)
    {
        // Failures are ignored: the file is already in place by now, and only its durability is at
        // stake.
        auto fd = ::open (dir.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    bool isObject (const juce::var& v)
    {
        return v.getDynamicObject() != nullptr;
    }
}

bool replaceAtomically (const juce::File& target, const juce::String& text, int mode)
{
    return replaceAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), mode);
}

bool replaceAtomically (const juce::File& target, const void* data, size_t size, int mode)
{
    auto dir = target.getParentDirectory();
    if (! dir.isDirectory())
        return false;

    // Hidden and not ending in ".json", so a scan of the folder never takes it for a real file;
    // the process id and a counter keep concurrent writers of the same file apart.
    static std::atomic<unsigned> counter { 0 };
    auto temp = dir.getChildFile ("." + target.getFileName() + ".tmp-" + juce::String ((int) ::getpid())
                                  + "-" + juce::String (counter.fetch_add (1)));
    auto tempPath = temp.getFullPathName();

    // O_EXCL makes the open fail rather than reuse an existing file. The file is created with 0600
    // and given the requested mode later by fchmod, which the umask does not affect.
    auto fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
    {
        // Left by a crashed process that had our process id: nobody alive owns it.
        ::unlink (tempPath.toRawUTF8());
        fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, static_cast<const char*> (data), size)
              && ::fchmod (fd, (mode_t) mode) == 0
              && ::fsync (fd) == 0;
    // close runs even after a failed write, and its own failure also fails the result. The rename
    // comes last, so the target changes only when every earlier step succeeded.
    ok = (::close (fd) == 0) && ok;
    ok = ok && ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
    {
        ::unlink (tempPath.toRawUTF8());
        return false;
    }

    syncDirectory (dir);
    return true;
}

juce::String toFileText (const juce::var& value)
{
    return JsonText::toString (value) + "\n";
}

bool writeJson (const juce::File& target, const juce::var& value)
{
    return replaceAtomically (target, toFileText (value));
}

juce::var readObject (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    auto parsed = JsonText::parse (Utf8Text::loadFile (file));
    return isObject (parsed) ? parsed : juce::var();
}

juce::var parseOrSetAside (const juce::File& file, juce::int64 nowMs)
{
    if (! file.existsAsFile())
        return {};

    auto text = Utf8Text::loadFile (file);
    if (text.trim().isEmpty())
        return {};

    auto parsed = JsonText::parse (text);
    if (isObject (parsed))
        return parsed;

    // For example, when prefs.json.corrupt-1000 exists, prefs.json.corrupt-1001 is tried next.
    auto stamp = nowMs;
    auto aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + juce::String (stamp));
    while (aside.exists())
        aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + juce::String (++stamp));

    // If the rename fails, a copy is attempted and the damaged file stays where it is; void is
    // returned either way.
    if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        file.copyFileTo (aside);

    return {};
}
}
