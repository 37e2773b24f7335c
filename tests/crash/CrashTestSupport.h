#pragma once

#include "crash/CrashHandler.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace crashtest
{
    /** The parts of a report's file name "crash_<seconds>_<pid>_<sequence>.txt". */
    struct ReportName
    {
        juce::int64 seconds = 0;
        int pid = 0;
        int sequence = 0;
    };

    /** The parts of name, or nothing when it is not a report's name. */
    std::optional<ReportName> parseReportName (const juce::String& name);

    /** The report text for these values; causeLines holds the signal (and fault) lines, each
        ending in "\n". */
    juce::String expectedReport (juce::int64 seconds, const juce::String& host, const juce::String& causeLines);

    /** The files in folder, sorted by name. */
    juce::Array<juce::File> filesIn (const juce::File& folder);

    /** The target of a /proc/.../exe link ("self" or a process id). */
    juce::String executableOf (const juce::String& process);

    /** Reports in root/"crash_reports", consent in root/"consent.json", a fixed clock, work run
        at once on the calling thread. */
    CrashHandler::Environment environmentIn (const juce::File& root, bool standalone, juce::int64 nowMs);

    /** Writes a report file last modified ageMs before nowMs. */
    juce::File writeReport (const juce::File& folder, const juce::String& name, juce::int64 nowMs, juce::int64 ageMs,
                            const juce::String& text = "report\n");
}
