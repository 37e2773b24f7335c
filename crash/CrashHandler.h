#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

/** Writes a report when a standalone run dies of a fatal signal, keeps the recent reports and
    uploads them once the user is signed in and has agreed.

    Threading: install() and uploadPendingReports() are called on the message thread (or the
    thread that creates the first processor); pruning and uploads run on the clean-up pool and
    share nothing with the caller but copies of the folder, the clock and the token. The signal
    path (crashHandler, writeCrashReport) touches only the path primed at installation, the
    crash sequence number and stack memory: it allocates nothing and takes no lock. */
class CrashHandler
{
public:
    /** Where reports live and what the handler asks the process; tests build their own. */
    struct Environment
    {
        juce::File reportsDir;
        juce::File consentFile;
        /** True in a standalone application, false inside a plug-in host. */
        std::function<bool()> isStandaloneApp;
        /** Milliseconds since 1970, the clock pruning measures ages with. */
        std::function<juce::int64()> nowMs;
        /** Runs housekeeping and uploads off the caller's thread. */
        std::function<void (std::function<void()>)> runInBackground;

        /** The plug-in's own folders, this process's kind, the system clock and the clean-up pool. */
        static Environment forThisProcess();
    };

    /** The process's handler, on the plug-in's own folders. */
    static CrashHandler* getInstance();

    explicit CrashHandler (Environment environment);

    /** Once per process (later calls return at once): primes the reports folder for the signal
        handler, hooks the fatal signals (SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS) and
        prunes old reports in the background. */
    void install();
    bool isInstalled() const noexcept { return installed.load(); }

    /** The signal hook: counts the crash and writes a report into the primed folder. info
        carries the signal number. */
    static void crashHandler (void* info);

    /** Writes one report into directory; see CrashReportWriter. Async-signal-safe. */
    static void writeCrashReport (const char* directory, int signal, std::uint64_t exceptionCode,
                                  std::uint64_t faultAddress) noexcept;

    /** Crashes counted in this process so far; the last number of a report's file name. */
    static int getCrashSequenceNumber() noexcept;

    /** True when the consent file holds {"granted": true}. */
    bool hasConsent() const;
    juce::File getCrashReportsDir() const { return env.reportsDir; }
    int getPendingReportCount() const;

    /** Removes reports older than 14 days, then all but the newest 50 (on the calling thread). */
    void pruneReports();

    /** In a standalone application with the user's consent and a token, sends every pending
        report in the background; a report the service accepted is removed. Does nothing
        otherwise. */
    void uploadPendingReports (const juce::String& accessToken);

    /** Number of upload requests received; lets tests see that sign-in asked for an upload. */
    int getUploadRequestCount() const noexcept { return uploadRequests.load(); }

private:
    Environment env;
    std::atomic<bool> installed { false };
    std::atomic<int> uploadRequests { 0 };
    std::shared_ptr<std::mutex> uploadLock = std::make_shared<std::mutex>();

    JUCE_DECLARE_NON_COPYABLE (CrashHandler)
};
