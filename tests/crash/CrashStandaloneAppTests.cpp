// The built standalone app, started as a real process with a home of its own, is sent SIGSEGV
// from outside once its crash hook is in place.
#include "crash/CrashTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace
{
    /** The standalone app as a child process, killed if the test leaves it running. */
    class StandaloneApp
    {
    public:
        explicit StandaloneApp (const juce::File& home)
        {
            // The environment of the tests, with the app's own home and no XDG folders.
            std::vector<std::string> variables;
            for (char** v = environ; *v != nullptr; ++v)
            {
                const std::string entry (*v);
                if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_DATA_HOME=", 0) != 0
                    && entry.rfind ("XDG_CACHE_HOME=", 0) != 0 && entry.rfind ("XDG_CONFIG_HOME=", 0) != 0)
                    variables.push_back (entry);
            }
            variables.push_back ("HOME=" + home.getFullPathName().toStdString());
            std::vector<char*> envp;
            for (auto& v : variables)
                envp.push_back (v.data());
            envp.push_back (nullptr);

            std::string path (TONEHAVEN_STANDALONE_APP);
            char* argv[] = { path.data(), nullptr };

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
            if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
                pid = -1;
            posix_spawn_file_actions_destroy (&actions);
        }

        ~StandaloneApp()
        {
            if (pid > 0 && ! finished)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        pid_t getPid() const noexcept { return pid; }

        /** True once the process catches every one of the given signals. */
        bool catchesAll (std::initializer_list<int> signals) const
        {
            auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
            auto mask = status.fromFirstOccurrenceOf ("SigCgt:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
            if (mask.isEmpty())
                return false;
            const auto caught = (unsigned long long) std::stoull (mask.toStdString(), nullptr, 16);
            for (auto s : signals)
                if ((caught & (1ULL << (s - 1))) == 0)
                    return false;
            return true;
        }

        /** Waits up to timeoutMs for the process to end; its wait status, or nothing. */
        std::optional<int> waitForExit (int timeoutMs)
        {
            for (int waited = 0; waited <= timeoutMs; waited += 20)
            {
                int status = 0;
                if (::waitpid (pid, &status, WNOHANG) == pid)
                {
                    finished = true;
                    return status;
                }
                juce::Thread::sleep (20);
            }
            return std::nullopt;
        }

    private:
        pid_t pid = -1;
        bool finished = false;
    };
}

TEST (CrashStandaloneApp, SigsegvFromOutsideLeavesExactlyOneReport)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display: run the suite under xvfb-run";

    testsupport::TempDir home;
    const auto before = (juce::int64) ::time (nullptr);
    StandaloneApp app (home.path());
    ASSERT_GT (app.getPid(), 0) << TONEHAVEN_STANDALONE_APP;

    // The hook is in place once all six fatal signals are caught.
    const auto fatal = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
    bool hooked = false;
    for (int waited = 0; waited < 30000 && ! hooked; waited += 50)
    {
        hooked = app.catchesAll (fatal);
        if (! hooked)
        {
            ASSERT_FALSE (app.waitForExit (0).has_value()) << "the app ended before it was hooked";
            juce::Thread::sleep (50);
        }
    }
    ASSERT_TRUE (hooked) << "the app never caught the fatal signals";
    const auto host = crashtest::executableOf (juce::String (app.getPid()));

    ASSERT_EQ (::kill (app.getPid(), SIGSEGV), 0);
    auto status = app.waitForExit (20000);
    ASSERT_TRUE (status.has_value()) << "the app did not end after SIGSEGV";
    ASSERT_TRUE (WIFSIGNALED (*status));
    EXPECT_EQ (WTERMSIG (*status), SIGKILL);

    auto reports = crashtest::filesIn (home.file (".tonehaven/crash_reports"));
    ASSERT_EQ (reports.size(), 1);
    auto name = crashtest::parseReportName (reports[0].getFileName());
    ASSERT_TRUE (name.has_value()) << reports[0].getFileName();
    EXPECT_EQ (name->pid, (int) app.getPid());
    EXPECT_EQ (name->sequence, 1);
    EXPECT_GE (name->seconds, before);
    EXPECT_LE (name->seconds, (juce::int64) ::time (nullptr));
    char resolved[PATH_MAX];
    ASSERT_NE (::realpath (TONEHAVEN_STANDALONE_APP, resolved), nullptr);
    EXPECT_EQ (host, juce::String::fromUTF8 (resolved));
    EXPECT_EQ (reports[0].loadFileAsString(), crashtest::expectedReport (name->seconds, host, "signal: 11 (SIGSEGV)\n"));
}
