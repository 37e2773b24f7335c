/*
 * Takes an update package from a download link to an installed plug-in. start() checks the link,
 * raises the generation and hands an UpdateDownloadJob to a worker thread. On that thread runJob
 * downloads, verifies, retries once and commits the file under a stable name in the cache. Workers
 * never call listeners: postFromWorker keeps only the latest report of the current generation, and
 * handleAsyncUpdate delivers it on the message thread. Every cancel, error or new start raises the
 * generation under the lock, so reports and commits of older jobs are dropped; a separate thread
 * aborts the streams of cancelled jobs.
 */
#include "update/UpdateDownloader.h"

#include "base/BrowserOpener.h"
#include "service/ServiceEndpoints.h"
#include "store/PlatformPaths.h"
#include "update/InstalledPluginVersion.h"
#include "update/UpdateChecker.h"
#include "update/UpdateDownloadJob.h"

#include <cerrno>
#include <cstring>

UpdateDownloader::InstallerKind UpdateDownloader::kindFromUrl (const juce::String& url)
{
    const auto path = url.trim().upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false).toLowerCase();
    if (path.endsWith (".tar.gz") || path.endsWith (".tgz"))
        return InstallerKind::TarGz;
    if (path.endsWith (".pkg"))
        return InstallerKind::Pkg;
    if (path.endsWith (".dmg"))
        return InstallerKind::Dmg;
    return InstallerKind::Unknown;
}

// Unknown falls through to ".pkg", so a package of unknown kind is still saved under a .pkg name;
// only describeKind shows "installer" for it.
juce::String UpdateDownloader::extensionForKind (InstallerKind kind)
{
    switch (kind)
    {
        case InstallerKind::TarGz: return ".tar.gz";
        case InstallerKind::Dmg:   return ".dmg";
        case InstallerKind::Exe:   return ".exe";
        case InstallerKind::Msi:   return ".msi";
        case InstallerKind::Pkg:
        case InstallerKind::Unknown:
        default:                   return ".pkg";
    }
}

juce::String UpdateDownloader::describeKind (InstallerKind kind)
{
    return kind == InstallerKind::Unknown ? juce::String ("installer") : extensionForKind (kind);
}

bool UpdateDownloader::isSelfInstalling (InstallerKind kind)
{
    return kind == InstallerKind::TarGz || kind == InstallerKind::Pkg || kind == InstallerKind::Exe || kind == InstallerKind::Msi;
}

juce::String UpdateDownloader::siteHost()
{
    return juce::URL (ServiceEndpoints::siteOrigin()).getDomain().upToFirstOccurrenceOf (":", false, false);
}

// result is an UpdateDownloadJob::Result value; succeeded, cancelled and any value out of range
// all get the general text.
juce::String UpdateDownloader::textForResult (int result)
{
    switch (result)
    {
        case UpdateDownloadJob::interrupted:
            return "The download was interrupted. Please check your connection and try again.";
        case UpdateDownloadJob::corrupt:
            return "The downloaded file looks corrupted. Please try again in a moment, or download manually from " + siteHost() + ".";
        case UpdateDownloadJob::noChecksum:
            return juce::String::fromUTF8 ("This update couldn't be verified (the server didn't provide a checksum). For your safety we "
                                           "won't install it automatically \xe2\x80\x94 please update manually from ")
                   + siteHost() + ".";
        case UpdateDownloadJob::unreachable:
            return "Couldn't reach the download server. Check your internet connection and try again.";
        case UpdateDownloadJob::cannotWrite:
            return "Couldn't write to the cache directory. Make sure your disk has space and try again.";
        case UpdateDownloadJob::badSignature:
            return juce::String::fromUTF8 ("This update's signature couldn't be verified, so it won't be installed or opened. We've "
                                           "shown the file in your file manager \xe2\x80\x94 please update manually from ")
                   + siteHost() + ".";
        default:
            return "Update failed. Please try again.";
    }
}

// Only digits, dots, dashes and underscores survive, so "v1.2.3 beta" with TarGz gives a name
// ending in "-1.2.3.tar.gz", and path separators in the version never reach the file name; a
// version with none of these characters is replaced by the current time in milliseconds.
juce::String UpdateDownloader::installerFileName (const juce::String& version, InstallerKind kind, juce::int64 nowMs)
{
    auto kept = version.retainCharacters ("0123456789.-_");
    if (kept.isEmpty())
        kept = juce::String (nowMs);
    return "Tonehaven-" + kept + extensionForKind (kind);
}

bool UpdateDownloader::isAllowedDownloadUrl (const juce::String& url)
{
    const auto address = url.trim();
    if (address.startsWithIgnoreCase ("https://"))
        return address.length() > 8;
    // Plain http only from the configured service when that is a loopback one (local use).
    const auto origin = ServiceEndpoints::webOrigin().trimCharactersAtEnd ("/");
    return origin.startsWithIgnoreCase ("http://") && ServiceEndpoints::isSecureAddress (origin)
           && address.startsWithIgnoreCase (origin + "/");
}

//==============================================================================
UpdateDownloader* UpdateDownloader::getInstance()
{
    // Built on first call and destroyed at static destruction, where the destructor joins every
    // thread it started.
    static UpdateDownloader instance;
    return &instance;
}

UpdateDownloader::UpdateDownloader() : UpdateDownloader (*UpdateChecker::getInstance()) {}

UpdateDownloader::UpdateDownloader (UpdateChecker& c)
    : checker (c),
      destinations (UpdateInstaller::Destinations::forUser()),
      publicKey (PackageSignature::builtInPublicKey())
{
    // The cancellation thread lives from here until the destructor, so it exists before any job
    // can be cancelled.
    cancelThread = std::thread ([this] { cancellationLoop(); });
    // The callback sets deliveriesClosed and clears juceShutdownWait under the same lock the
    // destructor takes to dismiss it, so the two never run at once.
    juceShutdownWait = BeforeJuceShutdown::call ([this]
    {
        // A download may go on, but its progress is not posted to a queue that is being deleted;
        // a post under way finishes first (it holds the lock).
        const juce::ScopedLock l (lock);
        deliveriesClosed = true;
        juceShutdownWait = nullptr;
    });
}

// The order matters. Raising the generation and setting shuttingDown under the lock turns every
// later post and commit of running jobs into a no-op. cancelAllJobs then wakes those jobs and
// queues their streams for aborting, so the joins below can finish. The cancellation thread is
// stopped only after the workers are joined, because a worker blocked on a read still needs it.
UpdateDownloader::~UpdateDownloader()
{
    {
        const juce::ScopedLock l (lock);
        BeforeJuceShutdown::dismiss (juceShutdownWait);
        shuttingDown = true;
        ++generation;
        // An undelivered report is dropped so a late handleAsyncUpdate finds nothing.
        pendingDelivery.pending = false;
    }
    cancelAllJobs();
    {
        std::lock_guard<std::mutex> l (workersLock);
        for (auto& w : workers)
            if (w.thread.joinable())
                w.thread.join();
        workers.clear();
    }
    {
        std::lock_guard<std::mutex> l (cancelQueueLock);
        cancelThreadStopping = true;
    }
    cancelQueueChanged.notify_all();
    cancelThread.join();
    // A callback still queued is withdrawn before the members it reads are destroyed.
    cancelPendingUpdate();
}

void UpdateDownloader::setCacheDirectory (const juce::File& dir)              { const juce::ScopedLock l (lock); cacheDir = dir; }
void UpdateDownloader::setDestinations (const UpdateInstaller::Destinations& d) { const juce::ScopedLock l (lock); destinations = d; }
void UpdateDownloader::setPublicKey (const juce::String& hex)                 { const juce::ScopedLock l (lock); publicKey = hex; }
// Negative delays are clamped to 0, so the retry then follows at once.
void UpdateDownloader::setRetryDelayMs (int ms)                               { const juce::ScopedLock l (lock); retryDelayMs = juce::jmax (0, ms); }
void UpdateDownloader::setRevealsSetAsidePackages (bool shouldReveal)         { const juce::ScopedLock l (lock); revealSetAside = shouldReveal; }

UpdateDownloader::Progress UpdateDownloader::snapshot() const
{
    // A copy taken under the lock, so a caller on any thread gets one consistent Progress.
    const juce::ScopedLock l (lock);
    return current;
}

void UpdateDownloader::addListener (Listener* l)    { listeners.add (l); }
void UpdateDownloader::removeListener (Listener* l) { listeners.remove (l); }

//==============================================================================
void UpdateDownloader::publish (const Progress& p)
{
    {
        const juce::ScopedLock l (lock);
        current = p;
    }
    // Listeners run outside the lock, so a slow listener does not hold up workers posting reports.
    listeners.call ([&p] (Listener& l) { l.downloadProgressChanged (p); });
}

void UpdateDownloader::publishError (const juce::String& text)
{
    {
        const juce::ScopedLock l (lock);
        // Raising the generation first makes reports of running jobs stale, so none can overwrite
        // the error published below.
        ++generation;
    }
    cancelAllJobs();
    Progress p;
    p.phase = 5;
    p.errorText = text;
    publish (p);
}

void UpdateDownloader::start (const juce::String& url, const juce::String& sha256, const juce::String& version,
                              juce::int64 expectedSize, const juce::String& signature)
{
    if (url.trim().isEmpty())
        return publishError ("No download URL was supplied by the server.");
    // Refused before any connection is made.
    if (! isAllowedDownloadUrl (url))
        return publishError ("Update blocked: the server returned an insecure (non-HTTPS) download link. Please update manually from "
                             + siteHost() + ".");

    UpdateDownloadJob::Settings settings;
    Progress p;
    {
        const juce::ScopedLock l (lock);
        // A second start for a version already downloading, verifying, ready or installed is
        // ignored; idle (0) or error (5) lets it start again.
        if (current.version == version && current.phase >= 1 && current.phase <= 4)
            return;
        ++generation;
        // Reopened so the new job's reports are delivered even after the shutdown callback closed
        // them.
        deliveriesClosed = false;
        // The job gets its own Settings with the public key and generation read under this lock,
        // so later setters do not change a running job.
        settings = { url.trim(), sha256, signature, publicKey, version, expectedSize, generation };
    }
    p.phase = 1;
    p.totalBytes = expectedSize;
    p.version = version;
    p.kind = kindFromUrl (url);
    publish (p);
    // Older jobs already fail the generation check; this stops their transfers. The new job is
    // added only afterwards, so it is not among those cancelled.
    cancelAllJobs();

    auto job = std::make_shared<UpdateDownloadJob> (settings);
    {
        const juce::ScopedLock l (lock);
        // Kept so a later cancel or start can reach it; a finished job stays in the list until the
        // next cancelAllJobs swaps it out.
        jobs.push_back (job);
    }
    startThread ([this, job] { runJob (job); });
}

void UpdateDownloader::cancel()
{
    {
        const juce::ScopedLock l (lock);
        ++generation;
    }
    cancelAllJobs();
    publish ({});
}

void UpdateDownloader::cancelAllJobs()
{
    // The list is swapped out under the lock and cancelled outside it, and only a job whose
    // cancel() reports the first cancellation is queued, so this path queues each job's stream
    // once.
    std::vector<std::shared_ptr<UpdateDownloadJob>> cancelled;
    {
        const juce::ScopedLock l (lock);
        cancelled.swap (jobs);
    }
    for (auto& job : cancelled)
        if (job->cancel())
        {
            std::lock_guard<std::mutex> l (cancelQueueLock);
            cancelQueue.push_back (job);
            cancelQueueChanged.notify_all();
        }
}

// Aborts run on this thread, off the thread that cancelled.
void UpdateDownloader::cancellationLoop()
{
    for (;;)
    {
        std::shared_ptr<UpdateDownloadJob> job;
        {
            std::unique_lock<std::mutex> l (cancelQueueLock);
            cancelQueueChanged.wait (l, [this] { return cancelThreadStopping || ! cancelQueue.empty(); });
            // Returns only when the queue is empty, so jobs queued before the stop request are
            // still aborted.
            if (cancelQueue.empty())
                return;
            job = cancelQueue.front();
            cancelQueue.pop_front();
        }
        job->abortStream();
    }
}

void UpdateDownloader::startThread (std::function<void()> fn)
{
    std::lock_guard<std::mutex> l (workersLock);
    // Workers whose flag is set have returned from fn, so joining them here does not wait on a
    // download; the destructor joins the rest.
    for (auto it = workers.begin(); it != workers.end();)
    {
        if (it->finished->load())
        {
            it->thread.join();
            it = workers.erase (it);
        }
        else
        {
            ++it;
        }
    }
    auto finished = std::make_shared<std::atomic<bool>> (false);
    // The flag is set only after fn returns, which is what the sweep above relies on.
    workers.push_back ({ std::thread ([fn = std::move (fn), finished] { fn(); finished->store (true); }), finished });
}

//==============================================================================
void UpdateDownloader::postFromWorker (juce::int64 gen, const Progress& p)
{
    {
        const juce::ScopedLock l (lock);
        // Reports of an older generation, or any after shutdown or JUCE's shutdown callback, are
        // dropped.
        if (gen != generation || shuttingDown || deliveriesClosed)
            return;
        // One slot only: a newer report replaces an undelivered one, so fast progress coalesces
        // into at most one delivery per async callback.
        pendingDelivery = { gen, p, true };
        triggerAsyncUpdate();
    }
}

void UpdateDownloader::handleAsyncUpdate()
{
    Progress p;
    {
        const juce::ScopedLock l (lock);
        // Checked again on the message thread, since a cancel or start may have run after the
        // post.
        if (! pendingDelivery.pending || pendingDelivery.generation != generation)
            return;
        pendingDelivery.pending = false;
        p = pendingDelivery.progress;
        // Made current before listeners hear of it, so snapshot() inside a listener already
        // returns it.
        current = p;
    }
    listeners.call ([&p] (Listener& l) { l.downloadProgressChanged (p); });
    // Only a successful install whose report has mayContinue set tells the checker.
    if (p.phase == 4 && p.mayContinue)
        checker.markInstalledForCurrentSession ({});
}

bool UpdateDownloader::commitVerifiedInstaller (const UpdateDownloadJob& job, const juce::File& part, const juce::File& installer)
{
    const juce::ScopedLock l (lock);
    // The generation check and the move share the lock, so a cancel or newer start either comes
    // first and refuses the commit or comes after the installer is in place.
    if (shuttingDown || job.settings().generation != generation)
        return false;
    // An earlier file of the same name is deleted first so the move can take its place.
    installer.deleteFile();
    return part.moveFileTo (installer);
}

void UpdateDownloader::runJob (std::shared_ptr<UpdateDownloadJob> job)
{
    // s refers into the job, which the shared_ptr parameter keeps alive for the whole function;
    // the lambdas below capture it by reference.
    const auto& s = job->settings();
    juce::File dir;
    int retryDelay = 0;
    bool reveal = false;
    {
        const juce::ScopedLock l (lock);
        dir = cacheDir;
        retryDelay = retryDelayMs;
        reveal = revealSetAside;
    }
    // An unset cache directory falls back to the platform's update cache.
    if (dir == juce::File())
        dir = PlatformPaths::updateCacheDir();

    Progress base;
    base.version = s.version;
    base.kind = kindFromUrl (s.url);
    // Every report carries the job's own generation, so after a cancel or newer start
    // postFromWorker drops it.
    auto fail = [this, &s, base] (const juce::String& text)
    {
        auto p = base;
        p.phase = 5;
        p.errorText = text;
        postFromWorker (s.generation, p);
    };

    if (! PlatformPaths::ensureDirectory (dir))
        return fail ("Couldn't create cache directory: " + juce::String (std::strerror (errno)));

    const auto installer = dir.getChildFile (installerFileName (s.version, base.kind, juce::Time::currentTimeMillis()));
    // The part name carries the generation, so generation 7 downloads "…-1.2.3.tar.gz" into
    // "…-1.2.3.tar.gz.part-7", and a stale job never writes the file a newer one is filling.
    const auto part = installer.getSiblingFile (installer.getFileName() + ".part-" + juce::String (s.generation));
    // Removes any leftover file from an earlier run under this name before downloading.
    part.deleteFile();
    if (job->isCancelled())
        return (void) part.deleteFile();

    auto report = [this, &s, base] (int phase, juce::int64 done, juce::int64 total)
    {
        auto p = base;
        p.phase = phase;
        p.bytesDone = done;
        p.totalBytes = total;
        postFromWorker (s.generation, p);
    };
    // part and installer are locals captured by reference; they outlive both attemptDownload
    // calls.
    auto commit = [this, &job, &part, &installer] { return commitVerifiedInstaller (*job, part, installer); };

    auto result = job->attemptDownload (part, report, commit);
    // Only interrupted, corrupt and unreachable get one retry after retryDelay ms. The wait ends
    // early on cancellation, and then the part file is removed with no second attempt.
    if (result == UpdateDownloadJob::interrupted || result == UpdateDownloadJob::corrupt || result == UpdateDownloadJob::unreachable)
    {
        if (job->waitForCancellation (retryDelay))
            return (void) part.deleteFile();
        result = job->attemptDownload (part, report, commit);
    }

    // Phase 3 carries the installer path and signature that launchInstaller passes to
    // UpdateInstaller::install to be checked again.
    if (result == UpdateDownloadJob::succeeded)
    {
        auto p = base;
        p.phase = 3;
        p.bytesDone = job->bytesDone();
        p.totalBytes = job->totalBytes();
        p.installerFile = installer.getFullPathName();
        p.signature = s.signature;
        return postFromWorker (s.generation, p);
    }
    if (result == UpdateDownloadJob::cancelled)
        return (void) part.deleteFile();

    if (result == UpdateDownloadJob::badSignature)
    {
        // Kept under a name nothing installs from, only for the user to look at.
        const auto aside = installer.getSiblingFile (installer.getFileName() + ".unverified");
        // An older set-aside file of the same name is removed so the move can succeed.
        aside.deleteFile();
        auto p = base;
        p.phase = 5;
        p.errorText = textForResult (result);
        if (part.moveFileTo (aside))
            p.setAsideFile = aside.getFullPathName();
        // Runs whether or not the move worked, so no unverified bytes stay under the part name.
        part.deleteFile();
        bool isCurrent = false;
        {
            const juce::ScopedLock l (lock);
            // Checked here because revealing the file does not go through postFromWorker; a
            // superseded job must not open the file manager.
            isCurrent = s.generation == generation && ! shuttingDown;
        }
        postFromWorker (s.generation, p);
        if (isCurrent && reveal && aside.existsAsFile())
            BrowserOpener::revealFile (aside);
        return;
    }

    // Reached by noChecksum, cannotWrite and by transient results that failed on the retry as
    // well.
    part.deleteFile();
    fail (textForResult (result));
}

//==============================================================================
void UpdateDownloader::launchInstaller()
{
    auto p = snapshot();
    // Only a ready or installed package not already being installed is launched, so repeated calls
    // during an install do nothing.
    if ((p.phase != 3 && p.phase != 4) || p.installing)
        return;

    const juce::File installer (p.installerFile);
    // The file may have been removed since the download finished.
    if (p.installerFile.isEmpty() || ! installer.existsAsFile())
    {
        p.phase = 5;
        p.errorText = juce::String::fromUTF8 ("Installer file is missing \xe2\x80\x94 please retry the download.");
        return publish (p);
    }

    // Only tar.gz packages are installed here; any other kind is revealed and reported as an
    // error.
    if (p.kind != InstallerKind::TarGz)
    {
        // Nothing else can be installed here: the verified file is shown for a manual update.
        BrowserOpener::revealFile (installer);
        p.phase = 5;
        p.errorText = "This package can't be installed automatically on this system. We've shown it in your file manager "
                      "- please update manually from " + siteHost() + ".";
        return publish (p);
    }

    // Published before the worker starts, so a second call sees installing through snapshot() and
    // returns.
    p.installing = true;
    p.errorText = {};
    publish (p);

    juce::int64 gen = 0;
    UpdateInstaller::Destinations to;
    juce::String key;
    {
        const juce::ScopedLock l (lock);
        // Generation, destinations and key come from one locked read. A cancel or new start during
        // the install drops its result in postFromWorker, though the install still runs.
        gen = generation;
        to = destinations;
        key = publicKey;
    }
    startThread ([this, gen, p, to, key]
    {
        const auto result = UpdateInstaller::install (juce::File (p.installerFile), p.signature, p.version, to, key);
        auto done = p;
        done.installing = false;
        if (result.ok)
        {
            done.phase = 4;
            // mayContinue is set only when no version can be read from the installed bundle and
            // the kind is self-installing.
            done.mayContinue = InstalledPluginVersion::readVersion (to.bundle()).isEmpty() && isSelfInstalling (p.kind);
        }
        else
        {
            done.phase = 5;
            done.errorText = "Couldn't install the update (" + result.error + "). Please update manually from " + siteHost() + ".";
        }
        postFromWorker (gen, done);
    });
}
