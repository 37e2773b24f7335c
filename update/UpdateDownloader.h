#pragma once

#include "base/BeforeJuceShutdown.h"
#include "update/UpdateInstaller.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class UpdateChecker;
class UpdateDownloadJob;

/** Fetches the package named by the version check, refuses anything not served over https (or
    from the configured loopback service), checks its SHA-256 digest and its Ed25519 signature,
    keeps it under a stable name in the update cache, and installs it (UpdateInstaller) when
    asked. A package without a valid signature is never installed or opened: it is set aside and
    shown in the file manager, with a message to update by hand.

    Threading: a process-wide singleton (tests and tools may make their own). Public calls and
    listener notifications on the message thread. One worker thread per download, one more per
    install, and one cancellation thread that aborts open streams. The generation number, under
    the downloader's lock, makes reports of superseded or cancelled jobs harmless: only the
    newest report of the newest job reaches the listeners. */
class UpdateDownloader : private juce::AsyncUpdater
{
public:
    enum class InstallerKind { Unknown = 0, Pkg = 1, Dmg = 2, Exe = 3, Msi = 4, TarGz = 5 };

    /** From the address (trimmed, cut at "?" or "#", lower-cased): ".tar.gz" or ".tgz" → TarGz,
        ".pkg" → Pkg, ".dmg" → Dmg, else Unknown. */
    static InstallerKind kindFromUrl (const juce::String& url);
    static juce::String extensionForKind (InstallerKind kind);
    static juce::String describeKind (InstallerKind kind);
    /** True for kinds that install without the user moving files: TarGz (our installer), Pkg, Exe, Msi. */
    static bool isSelfInstalling (InstallerKind kind);

    struct Progress
    {
        int phase = 0; // 0 idle, 1 downloading, 2 verifying, 3 ready, 4 installed, 5 error
        juce::int64 bytesDone = 0;
        juce::int64 totalBytes = 0;
        juce::String errorText;
        juce::String installerFile;
        juce::String version;
        InstallerKind kind = InstallerKind::Unknown;
        bool mayContinue = false;
        bool installing = false;      // phase 3 while the installer puts the package in place
        juce::String signature;       // of the verified package, checked again at install
        juce::String setAsideFile;    // a package whose signature failed, kept only to be shown
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void downloadProgressChanged (const Progress& progress) = 0;
    };

    static UpdateDownloader* getInstance();

    UpdateDownloader();
    explicit UpdateDownloader (UpdateChecker& checker);
    ~UpdateDownloader() override;

    void start (const juce::String& url, const juce::String& sha256, const juce::String& version,
                juce::int64 expectedSize, const juce::String& signature);
    void cancel();
    /** Installs the verified package (phases 3 and 4). */
    void launchInstaller();

    Progress snapshot() const;

    void addListener (Listener* l);
    void removeListener (Listener* l);

    //==============================================================================
    // Settings for tests and the command-line tool; set before start().
    void setCacheDirectory (const juce::File& dir);
    void setDestinations (const UpdateInstaller::Destinations& d);
    void setPublicKey (const juce::String& hex);
    void setRetryDelayMs (int ms);
    void setRevealsSetAsidePackages (bool shouldReveal);

    static constexpr int defaultRetryDelayMs = 1500;

    /** The user-facing text of a download result (1 to 7; others give the general text). */
    static juce::String textForResult (int result);
    /** "Tonehaven-" + the version's characters among "0123456789.-_" (nowMs when none are left)
        + the kind's extension. */
    static juce::String installerFileName (const juce::String& version, InstallerKind kind, juce::int64 nowMs);
    /** https, or an address on the configured loopback service. */
    static bool isAllowedDownloadUrl (const juce::String& url);
    /** The web site's host name, named in texts that send the user there. */
    static juce::String siteHost();

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void publish (const Progress& p);
    void publishError (const juce::String& text);
    void postFromWorker (juce::int64 generation, const Progress& p);
    void handleAsyncUpdate() override;
    void cancelAllJobs();
    void runJob (std::shared_ptr<UpdateDownloadJob> job);
    bool commitVerifiedInstaller (const UpdateDownloadJob& job, const juce::File& part, const juce::File& installer);
    void startThread (std::function<void()> fn);
    void cancellationLoop();
    void finishInstall (juce::int64 generation, const Progress& from, const UpdateInstaller::Result& result);

    UpdateChecker& checker;
    mutable juce::CriticalSection lock;
    Progress current;
    juce::int64 generation = 0;
    bool shuttingDown = false;
    // From JUCE's shutdown until the next download: its message queue is gone or going.
    bool deliveriesClosed = false;
    BeforeJuceShutdown* juceShutdownWait = nullptr;
    struct PendingDelivery
    {
        juce::int64 generation = 0;
        Progress progress;
        bool pending = false;
    } pendingDelivery;

    juce::File cacheDir;
    UpdateInstaller::Destinations destinations;
    juce::String publicKey;
    int retryDelayMs = defaultRetryDelayMs;
    bool revealSetAside = true;

    std::vector<std::shared_ptr<UpdateDownloadJob>> jobs;      // under lock
    std::mutex workersLock;
    std::vector<Worker> workers;

    std::mutex cancelQueueLock;
    std::condition_variable cancelQueueChanged;
    std::deque<std::shared_ptr<UpdateDownloadJob>> cancelQueue;
    bool cancelThreadStopping = false;
    std::thread cancelThread;

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (UpdateDownloader)
};
