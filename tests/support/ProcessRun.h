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

    /** What a running program printed up to and including the first marker (up to its end when
        marker is empty). Reads a byte at a time: ChildProcess reads through fread, which waits
        for a full buffer however long the program stays quiet. A program that has not printed
        the marker within timeoutMs is killed (and killed set), so the caller sees the text
        without it instead of waiting for ever. */
    juce::String readOutputUntil (juce::ChildProcess& child, const juce::String& marker, int timeoutMs,
                                  bool* killed = nullptr);

    /** runProcess of program followed by its arguments. */
    ProcessRun runProgram (const juce::String& program, const juce::StringArray& arguments);
}
