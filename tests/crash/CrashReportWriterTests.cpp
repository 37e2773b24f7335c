// The report written from the signal path: its name, its exact text, where it refuses to write,
// and what real fatal signals leave behind in a child process.
#include "crash/CrashTestSupport.h"
#include "support/TempDir.h"

#include "crash/CrashHandler.h"
#include "store/PlatformPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using crashtest::expectedReport;
using crashtest::filesIn;
using crashtest::parseReportName;

namespace
{
    constexpr juce::int64 dayMs = 24LL * 60 * 60 * 1000;

    juce::int64 nowSeconds() { return (juce::int64) ::time (nullptr); }

    int currentUmask()
    {
        auto status = juce::File ("/proc/self/status").loadFileAsString();
        auto line = status.fromFirstOccurrenceOf ("Umask:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        return std::stoi (line.toStdString(), nullptr, 8);
    }

    /** Runs body in a forked child and returns the child's wait status. The child ends with
        status 0 when body returns. */
    template <typename Body>
    int runInChild (Body&& body, pid_t& childPid)
    {
        childPid = ::fork();
        if (childPid == 0)
        {
            body();
            ::_exit (0);
        }
        int status = 0;
        while (::waitpid (childPid, &status, 0) < 0 && errno == EINTR) {}
        return status;
    }

    /** Checks that folder holds exactly one report, from pid with this sequence number, written
        between the two times, whose text is the expected one; returns its name. */
    void expectOneReport (const juce::File& folder, int pid, int sequence, juce::int64 from, juce::int64 to,
                          const juce::String& host, const juce::String& causeLines)
    {
        auto files = filesIn (folder);
        ASSERT_EQ (files.size(), 1) << folder.getFullPathName();
        auto name = parseReportName (files[0].getFileName());
        ASSERT_TRUE (name.has_value()) << files[0].getFileName();
        EXPECT_EQ (name->pid, pid);
        EXPECT_EQ (name->sequence, sequence);
        EXPECT_GE (name->seconds, from);
        EXPECT_LE (name->seconds, to);
        EXPECT_EQ (files[0].loadFileAsString(), expectedReport (name->seconds, host, causeLines));
    }
}

TEST (CrashReport, EachCauseIsWrittenInItsExactLines)
{
    // Linux numbers: SIGBUS is 7 and SIGSYS 31; 10 and 12 (SIGUSR1, SIGUSR2) are not fatal ones.
    struct Case
    {
        int signal;
        std::uint64_t exceptionCode, faultAddress;
        const char* causeLines;
    };
    const Case cases[] = {
        { 4, 0, 0, "signal: 4 (SIGILL)\n" },
        { 6, 0, 0, "signal: 6 (SIGABRT)\n" },
        { 7, 0, 0, "signal: 7 (SIGBUS)\n" },
        { 8, 0, 0, "signal: 8 (SIGFPE)\n" },
        { 11, 0, 0, "signal: 11 (SIGSEGV)\n" },
        { 31, 0, 0, "signal: 31 (SIGSYS)\n" },
        { 10, 0, 0, "signal: 10 (UNKNOWN)\n" },
        { 12, 0, 0, "signal: 12 (UNKNOWN)\n" },
        { 11, 0, 0xdeadbeef, "signal: 11 (SIGSEGV)\nfault_address: 0xdeadbeef\n" },
        { 0, 0xc0000005, 0, "exception_code: 0xc0000005\n" },
        { 0, 0xffffffffffffffffULL, 0x7ffc0000a0, "exception_code: 0xffffffffffffffff\nfault_address: 0x7ffc0000a0\n" },
        { 0, 0, 0, "signal: uncaught\n" },
    };

    testsupport::TempDir dir;
    const auto host = crashtest::executableOf ("self");
    const int expectedMode = 0644 & ~currentUmask();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.causeLines);
        auto folder = dir.file (juce::String (c.signal) + "-" + juce::String::toHexString ((juce::int64) c.exceptionCode)
                                + "-" + juce::String::toHexString ((juce::int64) c.faultAddress));
        ASSERT_TRUE (folder.createDirectory());

        const auto before = nowSeconds();
        CrashHandler::writeCrashReport (folder.getFullPathName().toRawUTF8(), c.signal, c.exceptionCode, c.faultAddress);
        expectOneReport (folder, (int) ::getpid(), CrashHandler::getCrashSequenceNumber(), before, nowSeconds(), host, c.causeLines);

        struct stat info {};
        ASSERT_EQ (::stat (filesIn (folder)[0].getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ ((int) (info.st_mode & 0777), expectedMode);
    }
}

TEST (CrashReport, FolderPathsLongerThan500BytesGetNothing)
{
    testsupport::TempDir dir;
    struct Case { int length; int reports; };
    for (const auto& c : { Case { 500, 1 }, Case { 501, 0 }, Case { 511, 0 } })
    {
        auto folder = testsupport::pathOfLength (dir.path(), c.length);
        ASSERT_EQ ((int) std::strlen (folder.getFullPathName().toRawUTF8()), c.length);
        ASSERT_TRUE (folder.createDirectory());

        CrashHandler::writeCrashReport (folder.getFullPathName().toRawUTF8(), SIGSEGV, 0, 0);
        EXPECT_EQ (filesIn (folder).size(), c.reports) << c.length;
    }

    // Nothing to write into: returns quietly.
    CrashHandler::writeCrashReport (nullptr, SIGSEGV, 0, 0);
    CrashHandler::writeCrashReport ("", SIGSEGV, 0, 0);
}

TEST (CrashReport, ChildKilledBySigsegvLeavesOneExactReport)
{
    testsupport::TempDir dir;
    auto env = crashtest::environmentIn (dir.path(), true, juce::Time::currentTimeMillis());
    // Installation prunes: a report from three weeks ago is gone when the child has crashed.
    crashtest::writeReport (env.reportsDir, "crash_1_1_1.txt", env.nowMs(), 21 * dayMs);

    const auto sequenceBefore = CrashHandler::getCrashSequenceNumber();
    const auto before = nowSeconds();
    pid_t child = 0;
    const int status = runInChild ([&env]
    {
        CrashHandler handler (env);
        handler.install();
        ::raise (SIGSEGV);
        ::_exit (3); // the handler ends the process; getting here is a failure
    }, child);

    // The framework's hook ends the process with SIGKILL once the report is written.
    ASSERT_TRUE (WIFSIGNALED (status)) << "exit status " << WEXITSTATUS (status);
    EXPECT_EQ (WTERMSIG (status), SIGKILL);
    expectOneReport (env.reportsDir, (int) child, sequenceBefore + 1, before, nowSeconds(),
                     crashtest::executableOf ("self"), "signal: 11 (SIGSEGV)\n");
}

TEST (CrashReport, TwoCrashesInOneProcessGiveTwoFiles)
{
    testsupport::TempDir dir;
    auto env = crashtest::environmentIn (dir.path(), true, juce::Time::currentTimeMillis());

    const auto sequenceBefore = CrashHandler::getCrashSequenceNumber();
    pid_t child = 0;
    const int status = runInChild ([&env]
    {
        CrashHandler handler (env);
        handler.install();
        // A folder removed after installation is made again by the handler.
        env.reportsDir.deleteRecursively();
        CrashHandler::crashHandler ((void*) (std::intptr_t) SIGABRT);
        CrashHandler::crashHandler ((void*) (std::intptr_t) SIGABRT);
    }, child);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;

    auto files = filesIn (env.reportsDir);
    ASSERT_EQ (files.size(), 2);
    juce::Array<int> sequences;
    for (auto& f : files)
    {
        auto name = parseReportName (f.getFileName());
        ASSERT_TRUE (name.has_value()) << f.getFileName();
        EXPECT_EQ (name->pid, (int) child);
        sequences.addUsingDefaultSort (name->sequence);
        EXPECT_TRUE (f.loadFileAsString().contains ("\nsignal: 6 (SIGABRT)\n---\n")) << f.loadFileAsString();
    }
    EXPECT_EQ (sequences, juce::Array<int> ({ sequenceBefore + 1, sequenceBefore + 2 }));
}
