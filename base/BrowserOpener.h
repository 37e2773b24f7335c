#pragma once

#include <juce_core/juce_core.h>

/** The one way the program opens a web page in the user's browser. Only absolute http and https
    addresses are accepted, and the opener program gets the address as its own argument, never
    through a shell, so nothing in an address can run as a command.

    Threading: call from any thread; the started process is reaped on the clean-up pool. */
namespace BrowserOpener
{
    enum class Result
    {
        opened,         ///< the opener program was started
        rejected,       ///< not an http or https address
        failedToStart   ///< the opener program could not be started
    };

    /** An absolute http or https address with a host and no spaces or control characters. */
    bool isAllowedUrl (const juce::String& url);

    Result openUrl (const juce::String& url);

    /** Shows a file the program wrote itself in the file manager: its folder is opened (the
        file is never opened or run). Only an existing file with an absolute path is accepted. */
    Result revealFile (const juce::File& file);

    /** Tests replace "xdg-open" with a program of their own; an empty name restores it. */
    void setOpenerProgramForTesting (const juce::String& program);
}
