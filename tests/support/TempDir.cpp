#include "support/TempDir.h"

#include <unistd.h>

namespace testsupport
{
// Test processes run side by side: a name that is free now may be taken by another process
// before this one creates it, so the name carries the process id and a random part.
TempDir::TempDir()
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getNonexistentChildFile ("tonehaven-test-" + juce::String ((int) getpid()) + "-"
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), ""))
{
    dir.createDirectory();
}

TempDir::~TempDir()
{
    dir.setReadOnly (false, true);
    dir.deleteRecursively();
}

juce::File pathOfLength (const juce::File& base, int length)
{
    auto path = base.getFullPathName();
    while (path.length() < length)
    {
        const auto remaining = length - path.length();
        auto k = juce::jmin (100, remaining - 1);
        if (remaining - (k + 1) == 1) // a last component needs at least one character
            --k;
        path << "/" << juce::String::repeatedString ("d", k);
    }
    return juce::File (path);
}
}
