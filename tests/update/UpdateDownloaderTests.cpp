/*
 * Tests UpdateDownloader against a LoopbackService that serves scripted replies in the order they
 * were queued. The downloader refuses non-HTTPS links before any request, downloads into a cache
 * directory, and checks the SHA-256 digest and then the package signature. A good .tar.gz is
 * installed into temporary destinations; an unverifiable file is set aside and only shown, and a
 * failed download is retried once. The fixture builds a key, a fake 1.1.0 package with its digest
 * and signature, and an installed 1.0.0 bundle. It also swaps the file-manager opener for a script
 * that logs its arguments. Phases pinned down here are 0 idle, 1 downloading, 3 ready, 4 installed
 * and 5 failed.
 */
#include "UpdateTestSupport.h"
#include "base/BrowserOpener.h"
#include "service/LoopbackService.h"
#include "support/MessageLoop.h"
#include "support/TempDir.h"
#include "update/InstalledPluginVersion.h"
#include "update/UpdateChecker.h"
#include "update/UpdateDownloader.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    using Kind = UpdateDownloader::InstallerKind;
    // Every scripted reply is queued under this path, and url() joins it to the service origin.
    constexpr const char* packagePath = "/downloads/Tonehaven-1.1.0-linux.tar.gz";

    // Records each progress report and whether any report arrived off the message thread.
    struct Recorder final : UpdateDownloader::Listener
    {
        void downloadProgressChanged (const UpdateDownloader::Progress& p) override
        {
            offMessageThread |= ! juce::MessageManager::getInstance()->isThisTheMessageThread();
            seen.push_back (p);
        }
        std::vector<UpdateDownloader::Progress> seen;
        bool offMessageThread = false;
    };

    struct DownloaderFixture : ::testing::Test
    {
        // The key, package, digest and signature are made first, so the downloader is given the
        // matching public key.
        void SetUp() override
        {
            ASSERT_TRUE (service.isStarted());
            key = testsupport::makeSigningKey (dir.path());
            package = testsupport::makeFakePackage (dir.path(), "1.1.0", "new module");
            ASSERT_TRUE (package.loadFileAsData (packageBytes));
            signature = PackageSignature::signFile (package, key);
            digest = juce::SHA256 (package).toHexString();

            // The bundle and app destinations both sit under a temporary home inside dir.
            to = { dir.file ("home/.vst3"), dir.file ("home/.local/bin") };
            // A 1.0.0 bundle is installed beforehand, so a successful install shows up as its
            // version turning into 1.1.0.
            testsupport::makeFakeBundle (to.bundle(), "1.0.0", "old module");
            // The downloader takes checker, which is declared before downloader, and it is created
            // after the service and directory are ready.
            downloader = std::make_unique<UpdateDownloader> (checker);
            downloader->setCacheDirectory (dir.file ("cache"));
            downloader->setDestinations (to);
            downloader->setPublicKey (PackageSignature::publicKeyOf (key));
            downloader->addListener (&recorder);

            // What would open the file manager only writes down its argument.
            opener = dir.file ("fake-opener");
            // The script appends each argument on its own line to opened.txt, so tests can see
            // exactly what would have been opened.
            opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + openedRecord().getFullPathName() + "'\n", false, false, "\n");
            opener.setExecutePermission (true);
            BrowserOpener::setOpenerProgramForTesting (opener.getFullPathName());
        }

        // The listener is removed and the downloader destroyed before recorder and checker, and
        // the real opener is restored for later tests.
        void TearDown() override
        {
            downloader->removeListener (&recorder);
            downloader.reset();
            BrowserOpener::setOpenerProgramForTesting ({});
        }

        juce::File openedRecord() const { return dir.file ("opened.txt"); }
        juce::String url() { return service->getOrigin() + packagePath; }
        // The package bytes are copied into a string for use as a reply body.
        std::string bytes() const { return { static_cast<const char*> (packageBytes.getData()), packageBytes.getSize() }; }

        DevService::ScriptedReply fullPackage() const
        {
            DevService::ScriptedReply r;
            r.contentType = "application/gzip";
            r.body = bytes();
            return r;
        }

        /** The first half of the package, then the connection ends. */
        DevService::ScriptedReply earlyClose() const
        {
            DevService::ScriptedReply r;
            r.contentType = "application/gzip";
            // Each chunk pairs its data with a pause in milliseconds. Only half the bytes are
            // sent, with no pause, before the reply ends.
            r.chunks = { { bytes().substr (0, packageBytes.getSize() / 2), 0 } };
            return r;
        }

        UpdateDownloader::Progress waitForPhase (int phase, int timeoutMs = 10000)
        {
            // runUntil's result is ignored: callers check the phase of the returned snapshot, so a
            // timeout shows up as a mismatch with its errorText.
            testsupport::runUntil ([&] { return downloader->snapshot().phase == phase; }, timeoutMs);
            return downloader->snapshot();
        }

        juce::StringArray cacheFiles() const
        {
            juce::StringArray names;
            // Lists only the files directly inside the cache directory, not subdirectories.
            for (auto& f : dir.file ("cache").findChildFiles (juce::File::findFiles, false))
                names.add (f.getFileName());
            return names;
        }

        juce::String host() const { return UpdateDownloader::siteHost(); }

        testsupport::LoopbackService service;
        testsupport::TempDir dir;
        juce::File key, package, opener;
        juce::MemoryBlock packageBytes;
        juce::String signature, digest;
        UpdateInstaller::Destinations to;
        UpdateChecker checker;
        Recorder recorder;
        std::unique_ptr<UpdateDownloader> downloader;
    };
}

TEST (UpdateDownloaderNames, KindsAndFileNamesComeFromTheAddressAndVersion)
{
    struct KindCase { const char* url; Kind kind; };
    // Kinds come from the final extension, compared without regard to case, after trimming and
    // dropping any query or fragment. So ".TGZ?sig=1" is TarGz, while ".pkg.zip" and ".zip" are
    // Unknown.
    const KindCase kinds[] = {
        { "https://x/Tonehaven-1.2.0-linux.tar.gz", Kind::TarGz }, { " https://x/a.TGZ?sig=1 ", Kind::TarGz },
        { "https://x/a.pkg#top", Kind::Pkg }, { "https://x/a.DMG", Kind::Dmg },
        { "https://x/a.zip", Kind::Unknown }, { "https://x/a.pkg.zip", Kind::Unknown }, { "", Kind::Unknown },
    };
    for (auto& c : kinds)
        EXPECT_EQ (UpdateDownloader::kindFromUrl (c.url), c.kind) << c.url;

    struct NameCase { const char* version; Kind kind; const char* name; };
    // Names keep only the digits, dots, hyphens and underscores of the version: "1.2.0 (beta)"
    // becomes "1.2.0", and "../../evil" keeps its dots but loses the slashes. When nothing is
    // left, the number 42 stands in for the version, and Unknown uses the .pkg extension.
    const NameCase names[] = {
        { "1.2.0 (beta)", Kind::TarGz, "Tonehaven-1.2.0.tar.gz" }, { "1.2.0 (beta)", Kind::Pkg, "Tonehaven-1.2.0.pkg" },
        { "1.2.0 (beta)", Kind::Unknown, "Tonehaven-1.2.0.pkg" },  { "2.0.0-rc_1", Kind::Dmg, "Tonehaven-2.0.0-_1.dmg" },
        { "../../evil", Kind::TarGz, "Tonehaven-.....tar.gz" },      { "", Kind::TarGz, "Tonehaven-42.tar.gz" },
        { "beta", Kind::Exe, "Tonehaven-42.exe" },
    };
    for (auto& c : names)
        EXPECT_EQ (UpdateDownloader::installerFileName (c.version, c.kind, 42), c.name) << c.version;

    // A .tar.gz is installed by the downloader itself, while a .dmg is not.
    EXPECT_TRUE (UpdateDownloader::isSelfInstalling (Kind::TarGz));
    EXPECT_FALSE (UpdateDownloader::isSelfInstalling (Kind::Dmg));
    EXPECT_EQ (UpdateDownloader::describeKind (Kind::Unknown), "installer");
}

TEST_F (DownloaderFixture, RefusesPlainHttpBeforeAnyNetworkAccess)
{
    const auto blocked = "Update blocked: the server returned an insecure (non-HTTPS) download link. Please update manually from " + host() + ".";
    // Plain HTTP in any letter case and other schemes are refused inside start itself, so phase 5
    // is already set with no pumping.
    for (auto* address : { "http://example.com/Tonehaven-1.1.0.tar.gz", "HTTP://127.0.0.2:9/x.tar.gz", "ftp://example.com/x.tar.gz" })
    {
        downloader->start (address, digest, "1.1.0", 0, signature);
        const auto p = downloader->snapshot();
        EXPECT_EQ (p.phase, 5) << address;
        EXPECT_EQ (p.errorText, blocked) << address;
    }
    // The configured loopback service itself is allowed, as for uploads.
    EXPECT_TRUE (UpdateDownloader::isAllowedDownloadUrl (url()));
    // The loopback origin followed directly by more host text names a different host, so it is not
    // allowed.
    EXPECT_FALSE (UpdateDownloader::isAllowedDownloadUrl (service->getOrigin() + "evil.example/x.tar.gz"));

    // A blank address gets its own message and is refused like a bad scheme.
    downloader->start ("  ", digest, "1.1.0", 0, signature);
    EXPECT_EQ (downloader->snapshot().errorText, "No download URL was supplied by the server.");
    testsupport::pump (200);
    // A refusal sends no request and never creates the cache directory.
    EXPECT_TRUE (service->getRequests().empty());
    EXPECT_FALSE (dir.file ("cache").exists());
}

TEST_F (DownloaderFixture, DownloadsVerifiesAndInstallsASignedPackage)
{
    service->script (packagePath, fullPackage());
    // The digest is matched without regard to case. Passing 0 as the size leaves totalBytes to
    // come from the download itself.
    downloader->start (url(), digest.toUpperCase(), "1.1.0", 0, signature);
    auto p = waitForPhase (3);
    ASSERT_EQ (p.phase, 3) << p.errorText;
    EXPECT_EQ (p.bytesDone, (juce::int64) packageBytes.getSize());
    EXPECT_EQ (p.totalBytes, (juce::int64) packageBytes.getSize());
    EXPECT_EQ (p.kind, Kind::TarGz);
    EXPECT_EQ (juce::File (p.installerFile), dir.file ("cache/Tonehaven-1.1.0.tar.gz"));
    EXPECT_EQ (cacheFiles(), juce::StringArray ("Tonehaven-1.1.0.tar.gz"));
    EXPECT_FALSE (recorder.offMessageThread);
    // Collapses runs of the same phase, keeping the order in which phases were first reported.
    std::vector<int> phases;
    for (auto& seen : recorder.seen)
        if (phases.empty() || phases.back() != seen.phase)
            phases.push_back (seen.phase);
    // Only the newest report reaches the listeners, so "verifying" may be passed over.
    EXPECT_EQ (phases.front(), 1);
    EXPECT_EQ (phases.back(), 3);
    EXPECT_EQ (std::count (phases.begin(), phases.end(), 5), 0);

    // Starting the same version again neither restarts nor downloads anything.
    downloader->start (url(), digest, "1.1.0", 0, signature);
    // Starting the version that is already ready keeps phase 3 and sends no second request.
    EXPECT_EQ (downloader->snapshot().phase, 3);

    // launchInstaller marks the download as installing before it returns; the install finishes
    // asynchronously.
    downloader->launchInstaller();
    EXPECT_TRUE (downloader->snapshot().installing);
    p = waitForPhase (4);
    ASSERT_EQ (p.phase, 4) << p.errorText;
    // Once installed, mayContinue is false, the bundle reads 1.1.0, the package was fetched once,
    // and the file manager was never asked to open anything.
    EXPECT_FALSE (p.mayContinue);
    EXPECT_EQ (InstalledPluginVersion::readVersion (to.bundle()), "1.1.0");
    EXPECT_EQ (service->countRequests (packagePath), 1);
    EXPECT_FALSE (openedRecord().exists());
}

TEST_F (DownloaderFixture, ABadSignatureIsNeverInstalledOrOpenedOnlyShown)
{
    ASSERT_TRUE (dir.file ("other").createDirectory());
    const auto otherKey = testsupport::makeSigningKey (dir.file ("other"));
    // Both a missing signature and one made by another key must be refused the same way.
    for (const auto& badSignature : { juce::String(), PackageSignature::signFile (package, otherKey) })
    {
        openedRecord().deleteFile();
        // cancel clears the previous pass's failed state; the reply is queued again because each
        // scripted reply is used only once.
        downloader->cancel();
        service->script (packagePath, fullPackage());
        downloader->start (url(), digest, "1.1.0", 0, badSignature);
        const auto p = waitForPhase (5);
        ASSERT_EQ (p.phase, 5);
        EXPECT_EQ (p.errorText, juce::String::fromUTF8 ("This update's signature couldn't be verified, so it won't be installed or opened. "
                                                        "We've shown the file in your file manager \xe2\x80\x94 please update manually from ")
                                    + host() + ".");
        // A refused file is not offered as the installer. It is renamed with an ".unverified"
        // suffix and reported as setAsideFile.
        EXPECT_TRUE (p.installerFile.isEmpty());
        EXPECT_EQ (cacheFiles(), juce::StringArray ("Tonehaven-1.1.0.tar.gz.unverified"));
        EXPECT_EQ (juce::File (p.setAsideFile), dir.file ("cache/Tonehaven-1.1.0.tar.gz.unverified"));

        // Shown: the file manager gets the folder, never the file itself.
        ASSERT_TRUE (testsupport::runUntil ([&] { return openedRecord().existsAsFile() && openedRecord().getSize() > 0; }, 5000));
        // The opener is given the cache folder, never the set-aside file itself.
        EXPECT_EQ (openedRecord().loadFileAsString(), dir.file ("cache").getFullPathName() + "\n");

        downloader->launchInstaller();
        testsupport::pump (200);
        // launchInstaller after a refusal leaves the old bundle at 1.0.0 and creates no app.
        EXPECT_EQ (InstalledPluginVersion::readVersion (to.bundle()), "1.0.0");
        EXPECT_FALSE (to.app().exists());
    }
}

TEST_F (DownloaderFixture, WithoutADigestTheFileIsDeletedAndTheUserToldWhy)
{
    service->script (packagePath, fullPackage());
    // An empty digest lets the download finish, then fails it without a retry and deletes the
    // file, so exactly one request is made.
    downloader->start (url(), "", "1.1.0", 0, signature);
    const auto p = waitForPhase (5);
    EXPECT_EQ (p.errorText, juce::String::fromUTF8 ("This update couldn't be verified (the server didn't provide a checksum). For your safety we "
                                                    "won't install it automatically \xe2\x80\x94 please update manually from ")
                                + host() + ".");
    EXPECT_TRUE (cacheFiles().isEmpty());
    EXPECT_EQ (service->countRequests (packagePath), 1);
}

TEST_F (DownloaderFixture, AnEarlyCloseIsRetriedOnceAfterAPause)
{
    // Scripted replies are served in queue order: the first request is cut short and the retry
    // gets the full package.
    service->script (packagePath, earlyClose());
    service->script (packagePath, fullPackage());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The expected size is passed here, so the half-sent body is detected as an interruption.
    downloader->start (url(), digest, "1.1.0", (juce::int64) packageBytes.getSize(), signature);
    ASSERT_TRUE (service->waitForRequests (packagePath, 1, 5000));
    testsupport::runUntil ([&] { return service->countRequests (packagePath) == 2; }, 5000);
    const auto retriedAfter = juce::Time::getMillisecondCounterHiRes() - started;
    const auto p = waitForPhase (3);
    EXPECT_EQ (p.phase, 3) << p.errorText;
    // The retry waits the default delay, with 50 ms allowed for timer slack.
    EXPECT_GE (retriedAfter, UpdateDownloader::defaultRetryDelayMs - 50);
    EXPECT_EQ (service->countRequests (packagePath), 2);
    // The interruption itself was never reported.
    for (auto& seen : recorder.seen)
        EXPECT_NE (seen.phase, 5);
}

TEST_F (DownloaderFixture, FailuresThatPersistAfterTheRetryGetTheirText)
{
    // A 20 ms retry delay keeps each failing case short; every case still gets exactly one retry,
    // for two requests in all.
    downloader->setRetryDelayMs (20);
    struct Case { const char* what; std::vector<DevService::ScriptedReply> replies; juce::String digest; juce::String text; int requests; };
    auto wrongDigest = juce::String::repeatedString ("0", 64);
    const Case cases[] = {
        { "closed early twice", { earlyClose(), earlyClose() }, digest,
          "The download was interrupted. Please check your connection and try again.", 2 },
        { "wrong digest twice", { fullPackage(), fullPackage() }, wrongDigest,
          "The downloaded file looks corrupted. Please try again in a moment, or download manually from " + host() + ".", 2 },
        { "not found twice", { DevService::ScriptedReply::withStatus (404), DevService::ScriptedReply::withStatus (404) }, digest,
          "Couldn't reach the download server. Check your internet connection and try again.", 2 },
    };
    for (auto& c : cases)
    {
        downloader->cancel();
        service->clearRequests();
        for (auto& r : c.replies)
            service->script (packagePath, r);
        downloader->start (url(), c.digest, "1.1.0", (juce::int64) packageBytes.getSize(), signature);
        const auto p = waitForPhase (5);
        EXPECT_EQ (p.errorText, c.text) << c.what;
        EXPECT_EQ (service->countRequests (packagePath), c.requests) << c.what;
        // The cache may be cleared asynchronously after the failure is reported, so it is polled
        // for up to two seconds.
        EXPECT_TRUE (testsupport::runUntil ([&] { return cacheFiles().isEmpty(); }, 2000)) << c.what << ": " << cacheFiles().joinIntoString (",");
    }
}

TEST_F (DownloaderFixture, ReportsOfACancelledDownloadAreIgnored)
{
    // A slow download: many small pieces with pauses between them.
    DevService::ScriptedReply slow;
    slow.contentType = "application/gzip";
    // 6400 bytes sent as 100 chunks of 64 bytes, each followed by a 40 ms pause, so the whole
    // download takes about four seconds.
    const std::string all (6400, 'x');
    for (size_t at = 0; at < all.size(); at += 64)
        slow.chunks.push_back ({ all.substr (at, 64), 40 });
    service->script (packagePath, slow);

    downloader->start (url(), digest, "1.1.0", (juce::int64) all.size(), signature);
    ASSERT_TRUE (testsupport::runUntil ([&] { return downloader->snapshot().bytesDone > 0; }, 10000));

    // The same version while it downloads is not started again.
    downloader->start (url(), digest, "1.1.0", (juce::int64) all.size(), signature);
    testsupport::pump (100);
    EXPECT_EQ (service->countRequests (packagePath), 1);

    downloader->cancel();
    const auto seenAtCancel = recorder.seen.size();
    testsupport::pump (800);
    // After cancel, no further reports reach the listener, even from the download that is still
    // arriving. The last one it saw is phase 0, and the version is cleared.
    ASSERT_EQ (recorder.seen.size(), seenAtCancel);
    EXPECT_EQ (recorder.seen.back().phase, 0);
    EXPECT_EQ (downloader->snapshot().phase, 0);
    EXPECT_EQ (downloader->snapshot().version, "");
    // The partial file is removed from the cache after cancelling.
    EXPECT_TRUE (testsupport::runUntil ([&] { return cacheFiles().isEmpty(); }, 5000)) << cacheFiles().joinIntoString (",");
}
