/*
 * Helpers for the crash tests, used alongside a TempDir. parseReportName and expectedReport build
 * the file name and exact text a crash report should have. filesIn lists a report folder in name
 * order, and executableOf reads a process's executable from /proc. environmentIn and writeReport
 * set up a CrashHandler environment under a test folder, with a fixed clock and work that runs at
 * once, and put report files of a chosen age into it.
 */
#include "crash/CrashTestSupport.h"

#include "service/ServiceEndpoints.h"

#include <unistd.h>

namespace crashtest
{
std::optional<ReportName> parseReportName (const juce::String& name)
{
    // Both ends are checked first, so a name such as "crash_1_2_3.log" or "old_crash_1_2_3.txt" is
    // rejected before any splitting.
    if (! name.startsWith ("crash_") || ! name.endsWith (".txt"))
        return std::nullopt;

    auto parts = juce::StringArray::fromTokens (name.fromFirstOccurrenceOf ("crash_", false, false).upToLastOccurrenceOf (".txt", false, false),
                                                "_", "");
    // "crash_12_345_1.txt" splits into "12", "345" and "1" and parses to seconds 12, pid 345 and
    // sequence 1. A fourth or missing part returns nothing.
    if (parts.size() != 3)
        return std::nullopt;
    // Each part must be decimal digits with no leading zero, though "0" itself passes.
    // "crash_12_0345_1.txt" is rejected, so only one spelling of each number counts as a report's
    // name.
    for (auto& p : parts)
        if (p.isEmpty() || ! p.containsOnly ("0123456789") || (p.length() > 1 && p.startsWithChar ('0')))
            return std::nullopt;

    return ReportName { parts[0].getLargeIntValue(), parts[1].getIntValue(), parts[2].getIntValue() };
}

juce::String expectedReport (juce::int64 seconds, const juce::String& host, const juce::String& causeLines)
{
    // The line order here is the exact text the handler is expected to write. causeLines sits
    // between "host:" and the closing "---" and must end in "\n" itself.
    return "=== Tonehaven Crash Report ===\n"
           "version: 1.0.0\n"
           "os: " + ServiceEndpoints::builtIn().platformTag + "\n"
           "timestamp: " + juce::String (seconds) + "\n"
           "host: " + host + "\n"
           + causeLines
           + "---\n";
}

juce::Array<juce::File> filesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    files.sort();
    return files;
}

juce::String executableOf (const juce::String& process)
{
    char buffer[4096];
    // readlink writes no terminating null, so only the n bytes it returns are used. A failure (-1)
    // or an empty result gives an empty String.
    const auto n = ::readlink (("/proc/" + process + "/exe").toRawUTF8(), buffer, sizeof (buffer));
    return n > 0 ? juce::String::fromUTF8 (buffer, (int) n) : juce::String();
}

CrashHandler::Environment environmentIn (const juce::File& root, bool standalone, juce::int64 nowMs)
{
    CrashHandler::Environment env;
    env.reportsDir = root.getChildFile ("crash_reports");
    env.consentFile = root.getChildFile ("consent.json");
    // The standalone flag and the clock are captured by value, so each environment keeps the
    // values it was built with.
    env.isStandaloneApp = [standalone] { return standalone; };
    env.nowMs = [nowMs] { return nowMs; };
    // Background work runs inline, so its effects are on disk by the time the call that queued it
    // returns.
    env.runInBackground = [] (std::function<void()> fn) { fn(); };
    return env;
}

juce::File writeReport (const juce::File& folder, const juce::String& name, juce::int64 nowMs, juce::int64 ageMs,
                        const juce::String& text)
{
    // createDirectory lets a test write into a reports folder that doesn't exist yet.
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.replaceWithText (text, false, false, "\n");
    // With nowMs matching the fixed clock from environmentIn, the file looks ageMs old to the
    // handler. For example, nowMs 100000 and ageMs 40000 give a modification time of 60000.
    file.setLastModificationTime (juce::Time (nowMs - ageMs));
    return file;
}
}
