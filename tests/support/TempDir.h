#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
    /** A fresh directory under the system's temporary folder, deleted with the object. */
    class TempDir
    {
    public:
        TempDir();
        ~TempDir();

        const juce::File& path() const noexcept { return dir; }
        juce::File file (const juce::String& relative) const { return dir.getChildFile (relative); }

    private:
        juce::File dir;
    };
}
