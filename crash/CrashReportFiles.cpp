/*
 * Lists and prunes crash report files in a folder. list() returns regular files matching
 * crash_*.txt and skips symbolic links. prune() builds on list(): it first deletes reports past
 * the age limit, then, if more than the cap remain, deletes the oldest by modification time.
 */
#include "crash/CrashReportFiles.h"

#include <algorithm>
#include <vector>

namespace CrashReportFiles
{
juce::Array<juce::File> list (const juce::File& folder)
{
    juce::Array<juce::File> reports;
    if (! folder.isDirectory())
        return reports;

    for (auto& file : folder.findChildFiles (juce::File::findFiles, false, "crash_*.txt"))
        if (! file.isSymbolicLink())
            reports.add (file);
    return reports;
}

int prune (const juce::File& folder, juce::int64 nowMs)
{
    constexpr juce::int64 msPerDay = 24 * 60 * 60 * 1000;

    struct Report
    {
        juce::File file;
        juce::int64 modifiedMs;
    };

    int removed = 0;
    std::vector<Report> kept;
    for (auto& file : list (folder))
    {
        const auto modifiedMs = file.getLastModificationTime().toMilliseconds();
        // Integer division counts whole days. With maxAgeDays at 14, a report 14 days and 23 hours
        // old stays, and one 15 days old goes.
        if ((nowMs - modifiedMs) / msPerDay > maxAgeDays)
            removed += file.deleteFile() ? 1 : 0;
        else
            kept.push_back ({ file, modifiedMs });
    }

    if ((int) kept.size() <= maxKeptReports)
        return removed;

    // Equal times are ordered by name, so that which of them goes does not depend on listing order.
    std::sort (kept.begin(), kept.end(), [] (const Report& a, const Report& b)
    {
        return a.modifiedMs != b.modifiedMs ? a.modifiedMs < b.modifiedMs
                                            : a.file.getFileName() < b.file.getFileName();
    });

    auto remaining = (int) kept.size();
    // Sorted oldest first, so deleting from the front keeps the newest: 53 kept reports lose their
    // 3 oldest. A failed deletion leaves remaining unchanged, and the next older report is tried
    // instead.
    for (auto& report : kept)
    {
        if (remaining <= maxKeptReports)
            break;
        if (report.file.deleteFile())
        {
            ++removed;
            --remaining;
        }
    }
    return removed;
}
}
