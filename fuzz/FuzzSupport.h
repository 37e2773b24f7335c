#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unistd.h>

/** A scratch folder for targets that read files, under $TMPDIR, removed at exit. Everything the
    program writes goes under $HOME, so that points here too. */
inline const juce::File& fuzzScratch()
{
    static const juce::File dir = []
    {
        auto d = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonehaven-fuzz-" + juce::String ((int) getpid()));
        d.createDirectory();
        setenv ("HOME", d.getFullPathName().toRawUTF8(), 1);
        std::atexit ([] { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonehaven-fuzz-" + juce::String ((int) getpid())).deleteRecursively(); });
        return d;
    }();
    return dir;
}
