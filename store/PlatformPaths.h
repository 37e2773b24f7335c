#pragma once

#include <juce_core/juce_core.h>

/** Every file location of the plug-in. */
namespace PlatformPaths
{
    /** Creates the data directories; safe to call from every processor. */
    void initialise();

    /** "~/.tonehaven": conversations, session metadata, crash reports. */
    juce::File profileRoot();
}
