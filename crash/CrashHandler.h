#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Writes a report when a standalone run dies of a fatal signal and uploads the reports later.

    Threading: install() and uploadPendingReports() are called on the message thread; the
    uploads and pruning run on the clean-up pool; the signal path allocates nothing. */
class CrashHandler
{
public:
    static CrashHandler* getInstance();

    /** Once per process; later calls return at once. */
    void install();
    bool isInstalled() const noexcept { return installed.load(); }

    /** Sends pending reports with this token (standalone app, consent and a token required). */
    void uploadPendingReports (const juce::String& accessToken);

    /** Number of upload requests received; lets tests see that sign-in asked for an upload. */
    int getUploadRequestCount() const noexcept { return uploadRequests.load(); }

private:
    CrashHandler() = default;

    std::atomic<bool> installed { false };
    std::atomic<int> uploadRequests { 0 };
};
