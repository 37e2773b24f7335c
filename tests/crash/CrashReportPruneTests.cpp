// Pruning keeps reports for 14 whole days and never more than the newest 50, measured with the
// handler's injected clock.
#include "crash/CrashTestSupport.h"
#include "support/TempDir.h"

#include "crash/CrashHandler.h"

#include <gtest/gtest.h>

using crashtest::writeReport;

namespace
{
    constexpr juce::int64 minuteMs = 60LL * 1000;
    constexpr juce::int64 dayMs = 24 * 60 * minuteMs;
    // A fixed "now" (2030), far from the real clock, so that only the injected one can be in use.
    constexpr juce::int64 fixedNow = 1900000000000LL;

    class CrashReportPruning : public ::testing::Test
    {
    protected:
        testsupport::TempDir dir;
        CrashHandler handler { crashtest::environmentIn (dir.path(), true, fixedNow) };
        juce::File reports = handler.getCrashReportsDir();

        juce::StringArray remainingNames() const
        {
            juce::StringArray names;
            for (auto& f : crashtest::filesIn (reports))
                names.add (f.getFileName());
            return names;
        }
    };
}

TEST_F (CrashReportPruning, ReportsOlderThanFourteenWholeDaysGo)
{
    struct Case { const char* name; juce::int64 ageMs; bool kept; };
    const Case cases[] = {
        { "crash_1_1_1.txt", 0, true },
        { "crash_2_1_1.txt", 14 * dayMs, true },
        { "crash_3_1_1.txt", 15 * dayMs - minuteMs, true }, // 14 whole days and 23:59
        { "crash_4_1_1.txt", 15 * dayMs, false },
        { "crash_5_1_1.txt", 400 * dayMs, false },
        { "crash_6_1_1.txt", -3 * dayMs, true },            // a clock set back keeps it
        { "notes.txt", 400 * dayMs, true },                 // not a report
        { "crash_7_1_1.log", 400 * dayMs, true },
    };
    juce::StringArray expected;
    for (const auto& c : cases)
    {
        writeReport (reports, c.name, fixedNow, c.ageMs);
        if (c.kept)
            expected.add (c.name);
    }
    reports.getChildFile ("crash_8_1_1.txt").createDirectory(); // a folder is not a report either
    expected.add ("crash_8_1_1.txt");

    handler.pruneReports();

    auto remaining = remainingNames();
    for (auto& f : reports.findChildFiles (juce::File::findDirectories, false))
        remaining.add (f.getFileName());
    remaining.sort (false);
    expected.sort (false);
    EXPECT_EQ (remaining, expected);
    EXPECT_EQ (handler.getPendingReportCount(), 4);
}

TEST_F (CrashReportPruning, SixtyReportsKeepTheFiftyNewest)
{
    struct Case { int young, old; };
    for (const auto& c : { Case { 60, 0 }, Case { 55, 7 } })
    {
        reports.deleteRecursively();
        juce::StringArray newestFifty;
        // Report i is i minutes old; the old ones are 20 days and more.
        for (int i = 0; i < c.young; ++i)
        {
            auto name = "crash_" + juce::String (1000 + i) + "_42_1.txt";
            writeReport (reports, name, fixedNow, i * minuteMs);
            if (i < 50)
                newestFifty.add (name);
        }
        for (int i = 0; i < c.old; ++i)
            writeReport (reports, "crash_" + juce::String (i) + "_42_1.txt", fixedNow, (20 + i) * dayMs);
        ASSERT_EQ (handler.getPendingReportCount(), c.young + c.old);

        handler.pruneReports();

        newestFifty.sort (false);
        EXPECT_EQ (remainingNames(), newestFifty) << c.young << " young, " << c.old << " old";
        EXPECT_EQ (handler.getPendingReportCount(), 50);
    }
}

TEST_F (CrashReportPruning, MissingFolderHasNothingToDo)
{
    ASSERT_FALSE (reports.exists());
    EXPECT_EQ (handler.getPendingReportCount(), 0);
    handler.pruneReports();
    EXPECT_FALSE (reports.exists());
}
