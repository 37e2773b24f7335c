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

    /** A path under base (an ASCII path) exactly length bytes long; nothing is created. */
    juce::File pathOfLength (const juce::File& base, int length);
}
