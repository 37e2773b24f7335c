#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unistd.h>

/** A scratch folder for targets that read files, under $TMPDIR, removed at exit. Everything the
    program writes goes under $HOME, so that points here too; the XDG data and cache folders would
    take precedence over it, so they are unset. Call it before anything asks for a profile path. */
inline const juce::File& fuzzScratch()
{
    static const juce::File dir = []
    {
        auto d = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonehaven-fuzz-" + juce::String ((int) getpid()));
        d.createDirectory();
        setenv ("HOME", d.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_DATA_HOME");
        unsetenv ("XDG_CACHE_HOME");
        std::atexit ([] { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonehaven-fuzz-" + juce::String ((int) getpid())).deleteRecursively(); });
        return d;
    }();
    return dir;
}
