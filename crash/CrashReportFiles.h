#pragma once

#include <juce_core/juce_core.h>

/** The crash report files in a folder: finding, counting and pruning them.

    Only regular files named "crash_*.txt" count as reports; links and anything else in the
    folder are never read or removed. Safe on any thread; concurrent callers may see a file
    vanish between listing and use, which every function tolerates. */
namespace CrashReportFiles
{
    /** Reports older than this many whole days are removed by prune(). */
    constexpr int maxAgeDays = 14;
    /** prune() keeps at most this many reports, the newest. */
    constexpr int maxKeptReports = 50;

    /** The reports in folder, in no particular order; empty when the folder does not exist. */
    juce::Array<juce::File> list (const juce::File& folder);

    /** Removes every report last modified more than maxAgeDays whole days before nowMs, then the
        oldest of the rest until maxKeptReports remain. Returns how many were removed. */
    int prune (const juce::File& folder, juce::int64 nowMs);
}
