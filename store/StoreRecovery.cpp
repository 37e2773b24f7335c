/*
 * Finds temporary files whose names carry a writer's process id and deletes the ones whose process
 * no longer runs, and checks that a parsed index entry has a non-empty text id and whole-number
 * times. removeStaleTempFiles pairs writerOf, which reads the id out of the name, with isRunning,
 * which probes that id with signal 0.
 */
#include "store/StoreRecovery.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/types.h>

namespace StoreRecovery
{
    namespace
    {
        /** The writer's process id from ".<name>.tmp-<pid>-<counter>", or 0. */
        int writerOf (const juce::String& fileName)
        {
            if (! fileName.startsWithChar ('.') || ! fileName.contains (".tmp-"))
                return 0;
            // Taken from the last ".tmp-", so ".a.tmp-x.tmp-123-4" gives "123-4", and the id is
            // the part before the next dash, "123".
            const auto tail = fileName.fromLastOccurrenceOf (".tmp-", false, false);
            const auto pid = tail.upToFirstOccurrenceOf ("-", false, false);
            return pid.containsOnly ("0123456789") && pid.isNotEmpty() ? pid.getIntValue() : 0;
        }

        bool isRunning (int pid)
        {
            // Signal 0 only checks that the process exists; EPERM means it exists under another
            // user, so it still counts as running.
            return ::kill ((pid_t) pid, 0) == 0 || errno == EPERM;
        }
    }

    int removeStaleTempFiles (const juce::File& directory)
    {
        int removed = 0;
        for (const auto& file : directory.findChildFiles (juce::File::findFiles, false, ".*.tmp-*"))
        {
            const int pid = writerOf (file.getFileName());
            // A name with no usable id gives 0 and is kept; a failed delete is not counted.
            if (pid > 0 && ! isRunning (pid) && file.deleteFile())
                ++removed;
        }
        return removed;
    }

    bool isWholeNumber (const juce::var& value)
    {
        // A double such as 3.0 passes; 3.5 does not.
        return value.isInt() || value.isInt64() || (value.isDouble() && std::floor ((double) value) == (double) value);
    }

    bool hasValidIdentity (const juce::var& entry)
    {
        // Missing times read as 0, as they always did; times of another type are a damaged entry.
        auto timeOk = [&entry] (const char* key) { return entry[key].isVoid() || isWholeNumber (entry[key]); };
        return entry.getDynamicObject() != nullptr && entry["id"].isString() && entry["id"].toString().isNotEmpty()
               && timeOk ("createdTime") && timeOk ("lastModified")
               && (entry["title"].isVoid() || entry["title"].isString());
    }
}
