#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
    /** What a program run to its end printed (stdout and stderr together) and its exit code
        (99 when it could not start or did not end within 30 s). */
    struct ProcessRun
    {
        juce::uint32 exitCode = 99;
        juce::String output;
    };

    ProcessRun runProcess (const juce::StringArray& command);

    /** runProcess of program followed by its arguments. */
    ProcessRun runProgram (const juce::String& program, const juce::StringArray& arguments);
}
