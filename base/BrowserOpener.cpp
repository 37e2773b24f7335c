/*
 * Starts the opener program, xdg-open unless a test set another, with one address or folder as its
 * only argument, once that argument has passed a check. The program name is first resolved to an
 * executable file. It is then launched as a child process, and the wait for that process runs on
 * the clean-up pool.
 */
#include "base/BrowserOpener.h"

#include "base/SharedWorkerServices.h"

#include <memory>
#include <mutex>

#include <unistd.h>

namespace
{
    // Guards openerProgram, since setOpenerProgramForTesting and currentProgram may run on
    // different threads.
    std::mutex programLock;
    juce::String openerProgram;

    juce::String currentProgram()
    {
        std::lock_guard<std::mutex> l (programLock);
        return openerProgram.isNotEmpty() ? openerProgram : juce::String ("xdg-open");
    }

    // The child reports a failed exec only through its exit code, so the program is looked up
    // here, where a missing one can still be reported.
    bool isExecutable (const juce::File& file)
    {
        return file.existsAsFile() && access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
    }

    juce::File findProgram (const juce::String& name)
    {
        // A name containing a slash is taken as a path. Otherwise each absolute PATH entry is
        // tried in order, using /usr/bin:/bin when PATH is unset and skipping relative entries.
        if (name.containsChar ('/'))
        {
            juce::File file (name);
            return isExecutable (file) ? file : juce::File();
        }
        for (auto dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", {}))
            if (dir.startsWithChar ('/'))
                if (auto file = juce::File (dir).getChildFile (name); isExecutable (file))
                    return file;
        return {};
    }
}

namespace BrowserOpener
{
    // Starts the opener program with one argument, never through a shell.
    static Result startOpener (const juce::String& argument);

    bool isAllowedUrl (const juce::String& url)
    {
        const auto lower = url.toLowerCase();
        const int schemeLength = lower.startsWith ("https://") ? 8 : lower.startsWith ("http://") ? 7 : 0;
        if (schemeLength == 0)
            return false;

        for (auto c : url)
            if (c <= 0x20 || c == 0x7f)
                return false;

        const auto host = url.substring (schemeLength).upToFirstOccurrenceOf ("/", false, false)
                                                      .upToFirstOccurrenceOf ("?", false, false)
                                                      .upToFirstOccurrenceOf ("#", false, false)
                                                      .fromLastOccurrenceOf ("@", false, false);
        return host.isNotEmpty() && ! host.startsWithChar (':');
    }

    Result openUrl (const juce::String& url)
    {
        if (! isAllowedUrl (url))
            return Result::rejected;
        return startOpener (url);
    }

    Result revealFile (const juce::File& file)
    {
        const auto folder = file.getParentDirectory().getFullPathName();
        if (! file.existsAsFile() || ! folder.startsWithChar ('/'))
            return Result::rejected;
        // Unlike addresses, folders may contain spaces, but control characters are refused.
        for (auto c : folder)
            if (c < 0x20 || c == 0x7f)
                return Result::rejected;
        return startOpener (folder);
    }

    static Result startOpener (const juce::String& argument)
    {
        const auto program = findProgram (currentProgram());
        // Shared so that the clean-up closure, which std::function must be able to copy, can hold
        // the non-copyable process; the wait is capped at 60 seconds.
        auto process = std::make_shared<juce::ChildProcess>();
        if (program == juce::File() || ! process->start (juce::StringArray { program.getFullPathName(), argument }, 0))
            return Result::failedToStart;

        // Waiting reaps the process, so no zombie is left behind.
        SharedWorkerServices::runCleanup ([process] { process->waitForProcessToFinish (60000); });
        return Result::opened;
    }

    void setOpenerProgramForTesting (const juce::String& program)
    {
        std::lock_guard<std::mutex> l (programLock);
        openerProgram = program;
    }
}
