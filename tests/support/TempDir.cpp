#include "support/TempDir.h"

namespace testsupport
{
TempDir::TempDir()
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getNonexistentChildFile ("tonehaven-test", ""))
{
    dir.createDirectory();
}

TempDir::~TempDir()
{
    dir.setReadOnly (false, true);
    dir.deleteRecursively();
}
}
