// The update overlay as the user meets it: real checker and downloader against the local service,
// clicks on the overlay's own buttons.
#include "UpdateTestSupport.h"
#include "service/LoopbackService.h"
#include "support/MessageLoop.h"
#include "support/TempDir.h"
#include "update/UpdateRequiredOverlay.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

namespace
{
    // The verdict's download_url joins the service origin with this path, and every scripted reply
    // and request count uses the same path.
    constexpr const char* packagePath = "/downloads/Tonehaven-1.1.0-linux.tar.gz";

    struct OverlayFixture : ::testing::Test
    {
        void SetUp() override
        {
            // The service must be running before getOrigin is read for the verdict.
            ASSERT_TRUE (service.isStarted());
            const auto key = testsupport::makeSigningKey (dir.path());
            package = testsupport::makeFakePackage (dir.path(), "1.1.0", "new module");
            downloader.setPublicKey (PackageSignature::publicKeyOf (key));
            downloader.setCacheDirectory (dir.file ("cache"));
            downloader.setDestinations ({ dir.file ("home/.vst3"), dir.file ("home/.local/bin") });
            // A 10 ms retry delay keeps the failing-download test from waiting long between its
            // attempts.
            downloader.setRetryDelayMs (10);

            // An HTTP 426 body of type update_required, whose sha256 and signature describe this
            // exact package file, so a download of that file passes the downloader's checks.
            verdict = "{\"error\": {\"type\": \"update_required\", \"latest_version\": \"1.1.0\", \"download_url\": \""
                      + service->getOrigin() + packagePath + "\", \"sha256\": \"" + juce::SHA256 (package).toHexString()
                      + "\", \"signature\": \"" + PackageSignature::signFile (package, key) + "\"}}";

            parent.setSize (900, 700);
            overlay = std::make_unique<UpdateRequiredOverlay> (checker, downloader);
            // addChildComponent adds the overlay hidden, so any visibility the tests see comes
            // from the overlay itself.
            parent.addChildComponent (*overlay);
            overlay->setBounds (parent.getLocalBounds());
            // The overlay reads the installed version through this lambda, so a test can change
            // the disk version by assigning versionOnDisk.
            overlay->setInstalledVersionReader ([this] { return versionOnDisk; });
        }

        void TearDown() override
        {
            overlay.reset();
        }

        void servePackage()
        {
            DevService::ScriptedReply r;
            r.contentType = "application/gzip";
            juce::MemoryBlock bytes;
            package.loadFileAsData (bytes);
            // The whole package goes out as one scripted body for packagePath.
            r.body.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
            service->script (packagePath, r);
        }

        bool waitForPhase (int phase, int timeoutMs = 10000)
        {
            // runUntil pumps until the overlay's view reaches the phase or the timeout passes, and
            // the default allows 10 s.
            return testsupport::runUntil ([&] { return overlay->getView().phase == phase; }, timeoutMs);
        }

        juce::String primaryText() { return overlay->getPrimaryButton().getButtonText(); }

        testsupport::LoopbackService service;
        testsupport::TempDir dir;
        juce::File package;
        juce::String verdict, versionOnDisk { "1.0.0" };
        UpdateChecker checker;
        // The downloader takes the checker at construction, so checker must be declared before it.
        UpdateDownloader downloader { checker };
        juce::Component parent;
        std::unique_ptr<UpdateRequiredOverlay> overlay;
    };
}

TEST_F (OverlayFixture, OnlyARequiredUpdateShowsIt)
{
    // A recommended update, unlike a required one, leaves the overlay at phase 0 and hidden.
    checker.applySnapshot (UpdateChecker::parseVerdict ("{\"status\": \"update_recommended\", \"latest_version\": \"1.1.0\"}", "1.0.0"));
    testsupport::pump (50);
    EXPECT_EQ (overlay->getView().phase, 0);
    EXPECT_FALSE (overlay->isVisible());

    checker.ingestHttp426 (verdict);
    ASSERT_TRUE (waitForPhase (1));
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (primaryText(), "Update Now");
    // The verdict carries no release notes URL, so there is no tertiary button.
    EXPECT_FALSE (overlay->getTertiaryButton().isVisible());
}

TEST_F (OverlayFixture, WalksThroughDownloadInstallAndUnlocksOnceInPlace)
{
    checker.ingestHttp426 (verdict);
    ASSERT_TRUE (waitForPhase (1));

    // Cancelling a download returns to the start.
    DevService::ScriptedReply slow;
    slow.contentType = "application/gzip";
    for (int i = 0; i < 100; ++i)
        slow.chunks.push_back ({ std::string (64, 'x'), 50 });
    service->script (packagePath, slow);
    overlay->getPrimaryButton().triggerClick();
    ASSERT_TRUE (waitForPhase (2));
    EXPECT_EQ (primaryText(), "Cancel");
    // Waiting until the request reaches the service makes the second click cancel a live transfer.
    ASSERT_TRUE (service->waitForRequests (packagePath, 1, 5000));
    overlay->getPrimaryButton().triggerClick();
    ASSERT_TRUE (waitForPhase (1));
    EXPECT_EQ (primaryText(), "Update Now");

    servePackage();
    overlay->getPrimaryButton().triggerClick();
    ASSERT_TRUE (waitForPhase (4)) << overlay->getView().body;
    EXPECT_EQ (primaryText(), "Install Now");

    // Installed, but the bundle on disk still reads the old version: wait for it.
    overlay->getPrimaryButton().triggerClick();
    ASSERT_TRUE (waitForPhase (5));
    EXPECT_EQ (primaryText(), "Waiting...");
    EXPECT_FALSE (overlay->getPrimaryButton().isEnabled());
    EXPECT_EQ (overlay->getTimerInterval(), 1000);
    // While the disk still reads 1.0.0, the checker keeps status 3 and the overlay polls every
    // 1000 ms.
    EXPECT_EQ (checker.snapshot().status, 3);

    versionOnDisk = "1.1.0";
    // Once the reader returns 1.1.0, a later timer tick finds the update in place, so 3000 ms
    // leaves room for a tick. The checker then reports status 1 and version 1.1.0.
    ASSERT_TRUE (testsupport::runUntil ([&] { return overlay->getView().title == "Update installed"; }, 3000));
    EXPECT_EQ (primaryText(), "Continue");
    EXPECT_EQ (checker.snapshot().status, 1);
    EXPECT_EQ (checker.effectiveReportedVersion(), "1.1.0");

    overlay->getPrimaryButton().triggerClick();
    ASSERT_TRUE (waitForPhase (0));
    ASSERT_TRUE (testsupport::runUntil ([&] { return ! overlay->isVisible(); }, 3000));
    // For good: another refusal does not bring it back.
    checker.ingestHttp426 (verdict);
    testsupport::pump (100);
    EXPECT_EQ (overlay->getView().phase, 0);
}

TEST_F (OverlayFixture, AFailedDownloadShowsWhyAndTryAgainRestartsIt)
{
    checker.ingestHttp426 (verdict);
    ASSERT_TRUE (waitForPhase (1));
    // The two scripted 404s fail both attempts the downloader makes. The count of 3 below is these
    // two plus the successful request after Try Again.
    service->scriptStatuses (packagePath, { 404, 404 });
    overlay->getPrimaryButton().triggerClick();
    ASSERT_TRUE (waitForPhase (6));
    EXPECT_EQ (overlay->getView().title, "Update failed");
    EXPECT_EQ (overlay->getView().body, "Couldn't reach the download server. Check your internet connection and try again.");
    EXPECT_EQ (primaryText(), "Try Again");

    servePackage();
    overlay->getPrimaryButton().triggerClick();
    ASSERT_TRUE (waitForPhase (4));
    EXPECT_EQ (service->countRequests (packagePath), 3);
}
