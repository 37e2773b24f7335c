/*
 * Owns crash reporting for the process. install() primes the reports folder for the signal path,
 * registers crashHandler with JUCE and prunes old reports on the background runner. When a fatal
 * signal arrives, crashHandler bumps a lock-free counter and hands the primed folder to
 * CrashReportWriter. Later, uploadPendingReports checks the process kind, the token and consent,
 * then queues CrashReportUploader on the background runner under a shared mutex. Everything that
 * touches the process goes through Environment, so a handler built on another Environment uses
 * other folders and another clock.
 */
#include "crash/CrashHandler.h"

#include "base/ClientReaper.h"
#include "crash/CrashReportFiles.h"
#include "crash/CrashReportUploader.h"
#include "crash/CrashReportWriter.h"
#include "service/ServiceEndpoints.h"
#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <sys/stat.h>

namespace
{
    // Counts crashes for the whole process; a report takes the value read after its own increment
    // as the sequence in its file name.
    std::atomic<int> crashSequence { 0 };
    static_assert (std::atomic<int>::is_always_lock_free, "the signal handler counts crashes without a lock");

    bool isUsableToken (const juce::String& token)
    {
        // The token goes into a header line: control characters would add lines of their own.
        if (token.trim().isEmpty())
            return false;
        // juce::String iterates by code point, so each c is a whole character; 0x7f is DEL.
        for (auto c : token)
            if (c < 0x20 || c == 0x7f)
                return false;
        return true;
    }
}

CrashHandler::Environment CrashHandler::Environment::forThisProcess()
{
    Environment e;
    e.reportsDir = PlatformPaths::crashReportsDir();
    e.consentFile = PlatformPaths::consentFile();
    // Only a standalone application sets the application factory; a plug-in module never does.
    e.isStandaloneApp = [] { return juce::JUCEApplicationBase::isStandaloneApp(); };
    e.nowMs = [] { return juce::Time::currentTimeMillis(); };
    e.runInBackground = [] (std::function<void()> fn) { ClientReaper::reapImpl (std::move (fn)); };
    return e;
}

CrashHandler* CrashHandler::getInstance()
{
    // A function-local static is built once on the first call, even under concurrent first calls,
    // and lives until the process exits.
    static CrashHandler instance (Environment::forThisProcess());
    return &instance;
}

CrashHandler::CrashHandler (Environment environment) : env (std::move (environment))
{
}

void CrashHandler::install()
{
    // exchange returns the old value, so only the first caller goes on; later or concurrent
    // callers return at once, even before the first has finished priming.
    if (installed.exchange (true))
        return;

    // Priming comes before the hook is registered, so the hook is never live before a path has
    // been primed.
    PlatformPaths::primeCrashPathForSignalHandler (env.reportsDir);
    juce::SystemStats::setApplicationCrashHandler (&CrashHandler::crashHandler);

    // The job captures copies of the folder and the clock, not this, so it does not depend on the
    // handler staying alive.
    env.runInBackground ([dir = env.reportsDir, now = env.nowMs]
    {
        CrashReportFiles::prune (dir, now());
    });
}

void CrashHandler::crashHandler (void* info)
{
    // The count rises even when no folder was primed and nothing is written.
    crashSequence.fetch_add (1);

    const char* dir = PlatformPaths::primedCrashReportsDirUtf8();
    if (dir == nullptr)
        return;

    // The folder may have been removed since installation; an existing one is left as it is.
    ::mkdir (dir, 0700);
    // JUCE passes the signal number through the void pointer. Exception code and fault address are
    // unknown here and go in as 0, so the report shows the signal and leaves out the fault
    // address.
    writeCrashReport (dir, (int) (std::intptr_t) info, 0, 0);
}

void CrashHandler::writeCrashReport (const char* directory, int signal, std::uint64_t exceptionCode,
                                     std::uint64_t faultAddress) noexcept
{
    CrashReportWriter::write (directory, signal, exceptionCode, faultAddress, crashSequence.load());
}

int CrashHandler::getCrashSequenceNumber() noexcept
{
    return crashSequence.load();
}

bool CrashHandler::hasConsent() const
{
    return AudioConsent::isGranted (env.consentFile);
}

int CrashHandler::getPendingReportCount() const
{
    return CrashReportFiles::list (env.reportsDir).size();
}

void CrashHandler::pruneReports()
{
    CrashReportFiles::prune (env.reportsDir, env.nowMs());
}

void CrashHandler::uploadPendingReports (const juce::String& accessToken)
{
    // Counted before any check, so a request that is then dropped still shows in
    // getUploadRequestCount.
    uploadRequests.fetch_add (1);

    // Consent is read from disk last, and only after the cheaper process and token checks have
    // passed.
    if (! env.isStandaloneApp() || ! isUsableToken (accessToken) || ! hasConsent())
        return;

    const auto endpoint = ServiceEndpoints::join (ServiceEndpoints::webOrigin(), ServiceEndpoints::crashReportPath);
    // Copying the shared_ptr into the job keeps the mutex alive for as long as a queued upload
    // needs it. The token is trimmed once here.
    env.runInBackground ([dir = env.reportsDir, endpoint, token = accessToken.trim(), lock = uploadLock]
    {
        // One upload at a time, so that a quick second sign-in never sends a report twice.
        std::lock_guard<std::mutex> l (*lock);
        // shouldStop lets the uploader stop between reports once shutdown has begun.
        CrashReportUploader::uploadAll (dir, endpoint, token, [] { return SharedWorkerServices::detail::isShuttingDown(); });
    });
}
