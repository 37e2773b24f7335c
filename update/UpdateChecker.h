#pragma once

#include "BuildVersion.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <optional>

/** Knows whether this build is current. It asks the service's version check when the window
    opens and every four hours; every service client hands it the body of a 426 answer; the chat
    client reports effectiveReportedVersion() in its headers. Once a newer build has been
    installed while this one stays loaded, nothing raises the status again in this process.

    Threading: a process-wide singleton (tests make their own instances). probeAsync() and the
    timer live on the message thread; probes run on the clean-up pool and post their verdict
    back. snapshot(), ingestHttp426(), markInstalledForCurrentSession() and the version getter
    may be called from any thread (state under one lock, two atomic flags); snapshots are
    applied and listeners called only on the message thread. */
class UpdateChecker
{
public:
    static constexpr const char* buildVersion = TONEHAVEN_CFG_VERSION;
    static constexpr int checkIntervalMs = 4 * 60 * 60 * 1000;
    static constexpr int probeTimeoutMs = 5000;

    struct Snapshot
    {
        int status = 0; // 0 unknown, 1 up to date, 2 update recommended, 3 update required
        juce::String currentVersion { buildVersion };
        juce::String latestVersion;
        juce::String minimumVersion;
        juce::String downloadUrl;
        juce::String sha256;
        juce::int64 fileSize = 0;
        juce::String releaseNotesUrl;
        juce::String message;
        /** Base64 Ed25519 signature of the package ("signature"); a package is installed only
            when it verifies against the build's update key. */
        juce::String signature;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void updateStateChanged (const Snapshot& snapshot) = 0;
    };

    static UpdateChecker* getInstance();

    UpdateChecker();
    ~UpdateChecker();

    /** The window opened: the first call starts the four-hourly check and probes; later calls
        probe only while no verdict has arrived yet. Message thread. */
    void probeAsync();

    /** What the four-hourly timer does: a probe, unless an update is already required. */
    void runScheduledCheck();
    bool isScheduleRunning() const;

    Snapshot snapshot() const;

    /** A service request was refused with 426: its body carries the verdict, and an update is
        now required whatever the body says. */
    void ingestHttp426 (const juce::String& body);

    /** The user installed a newer build while this one stays loaded. */
    void markInstalledForCurrentSession (const juce::String& installedVersion);

    /** The version sent in X-Plugin-Version. */
    juce::String effectiveReportedVersion() const;

    /** Makes the network clients report this process's checker's version and hand it their 426
        answers (they cannot reach the checker themselves). */
    static void connectClients();

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Reads a verdict body of the version-check endpoint (or of a refusal), with the platform
        block of platformTag. A body that is not a JSON object, or an error body that says
        nothing about updates, gives status 0. */
    static Snapshot parseVerdict (const juce::String& body, const juce::String& ownVersion, const juce::String& platformTag);
    /** The same with the configured platform tag. */
    static Snapshot parseVerdict (const juce::String& body, const juce::String& ownVersion);

    /** One blocking request to the version check for a build of version reportedVersion, and
        its verdict; nothing when no answer could be had (no connection, or a verdict of status
        0), with the reason in error. */
    static std::optional<Snapshot> fetchVerdict (const juce::String& reportedVersion, juce::String* error = nullptr);

    /** The version-check address for reportedVersion on this platform. */
    static juce::String versionCheckUrl (const juce::String& reportedVersion);

    /** Stores a verdict and tells the listeners. Message thread. */
    void applySnapshot (Snapshot s);

private:
    struct ScheduleTimer;
    void startProbe();
    void postSnapshot (const Snapshot& s);

    mutable juce::CriticalSection lock;
    Snapshot current;
    juce::String installedVersion;
    std::atomic<bool> probeStarted { false };
    std::atomic<bool> installedThisSession { false };
    std::unique_ptr<ScheduleTimer> timer;
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};
