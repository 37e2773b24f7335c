/*
 * Drives the plug-in's sign-in overlay against the local service. One table test checks which
 * controls each overlay state shows; the fixture tests open the editor over a processor and click
 * through the agreement, sign-in, time-out, try again, cancel and sign-out. The fixture starts
 * signed out with no consent or cached avatar, waits for the session's start-up jobs, and counts
 * post-auth callbacks, checking that the overlay is already hidden when one runs. With timers off,
 * tests move the session with pollTickForTesting, the overlay with tickForTesting and the clock
 * through nowMs, pumping the message loop after each step.
 */
#include "account/AccountTestSupport.h"

#include "account/ActivationOverlay.h"
#include "base/BrowserOpener.h"
#include "plugin/PluginProcessor.h"
#include "store/PlatformPaths.h"
#include "support/MessageLoop.h"
#include "ui/editor/PluginEditor.h"

using AuthState = LicenseManager::AuthState;
using OverlayState = ActivationOverlay::OverlayState;

namespace
{
    /** The window over the local service, signed out, with no development key. */
    class SignInOverlay : public accounttest::SignInTest
    {
    protected:
        void SetUp() override
        {
            SignInTest::SetUp();
            // Without the consent file the agreement is unrecorded, so the welcome card shows the
            // agreement row.
            PlatformPaths::consentFile().deleteFile();
            PlatformPaths::avatarCacheFile().deleteFile();
            // The processor owns the session, whose start-up jobs have to finish before a test
            // reads its state.
            processor = std::make_unique<TonehavenAudioProcessor>();
            ASSERT_TRUE (waitForJobs (session()));
        }

        void TearDown() override
        {
            // The editor was built from the processor and goes first.
            editor.reset();
            processor.reset();
            // Lets calls posted during destruction run before the service and files go away.
            testsupport::pump (20);
            PlatformPaths::consentFile().deleteFile();
            PlatformPaths::avatarCacheFile().deleteFile();
            SignInTest::TearDown();
        }

        LicenseManager& session() { return *processor->getLicenseManager(); }

        ActivationOverlay& openWindow()
        {
            editor = std::make_unique<TonehavenAudioProcessorEditor> (*processor);
            auto& overlay = *editor->getActivationOverlay();
            // Each callback is counted and checks that the overlay has already hidden.
            overlay.setPostAuthCallback ([this, &overlay]
            {
                ++postAuthCalls;
                EXPECT_FALSE (overlay.isVisible());
            });
            // Gives the fade-in time to finish before the test checks visibility.
            testsupport::pump (500); // the fade in
            return overlay;
        }

        /** Ticks the poll until the sign-in page has been fetched and the poll picked it up. */
        bool completeSignIn()
        {
            // Each round ticks the poll and waits for the jobs it starts; it ends once the state
            // leaves WaitingForBrowser, by success or failure, or after 15 seconds.
            return testsupport::runUntil ([this]
            {
                session().pollTickForTesting();
                waitForJobs (session());
                return session().getState() != AuthState::WaitingForBrowser;
            }, 15000);
        }

        std::unique_ptr<TonehavenAudioProcessor> processor;
        std::unique_ptr<TonehavenAudioProcessorEditor> editor;
        int postAuthCalls = 0;
    };
}

TEST (SignInOverlayControls, EachStateShowsItsOwnControls)
{
    struct Case { OverlayState state; bool recorded, ticked; ActivationOverlay::Controls expected; };
    // Welcome shows sign-in, enabled only once ticked, and shows the agreement row only while it
    // is not recorded; each other state shows a single control.
    const Case cases[] = {
        // signIn, enabled, cancel, tryAgain, close, agreementRow
        { OverlayState::Welcome, false, false, { true, false, false, false, false, true } },
        { OverlayState::Welcome, false, true, { true, true, false, false, false, true } },
        { OverlayState::Welcome, true, true, { true, true, false, false, false, false } },
        { OverlayState::Waiting, false, false, { false, false, true, false, false, false } },
        { OverlayState::AuthFailed, false, false, { false, false, false, true, false, false } },
        { OverlayState::Success, true, true, { false, false, false, false, true, false } },
    };
    for (auto& c : cases)
    {
        const auto got = ActivationOverlay::controlsFor (c.state, c.recorded, c.ticked);
        // Labels a failure with the state's number, since the loop checks several cases.
        SCOPED_TRACE ((int) c.state);
        EXPECT_EQ (got.signIn, c.expected.signIn);
        EXPECT_EQ (got.signInEnabled, c.expected.signInEnabled);
        EXPECT_EQ (got.cancel, c.expected.cancel);
        EXPECT_EQ (got.tryAgain, c.expected.tryAgain);
        EXPECT_EQ (got.close, c.expected.close);
        EXPECT_EQ (got.agreementRow, c.expected.agreementRow);
    }
}

TEST_F (SignInOverlay, TheAgreementGatesSignInAndASignInEndsInSuccessAndOneCallback)
{
    setBrowserCompletesSignIn (true);
    session().setTimersEnabledForTesting (false);
    auto& overlay = openWindow();
    ASSERT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getOverlayState(), OverlayState::Welcome);
    EXPECT_TRUE (overlay.getAgreementToggle().isVisible());
    EXPECT_FALSE (overlay.getSignInButton().isEnabled());
    EXPECT_NEAR (overlay.getSignInButton().getAlpha(), 0.45f, 0.01f); // kept as 8 bits

    // Without the tick the button does nothing.
    overlay.getSignInButton().triggerClick();
    testsupport::pump (30);
    // A click without the tick starts nothing, so the session stays signed out.
    EXPECT_EQ (session().getState(), AuthState::SignedOut);

    overlay.getAgreementToggle().triggerClick();
    testsupport::pump (30);
    EXPECT_TRUE (overlay.getSignInButton().isEnabled());
    overlay.getSignInButton().triggerClick();
    testsupport::pump (30);
    // The click records consent in the editor as sign-in starts.
    EXPECT_TRUE (editor->hasAudioConsent());
    EXPECT_EQ (session().getState(), AuthState::WaitingForBrowser);
    EXPECT_EQ (overlay.getOverlayState(), OverlayState::Waiting);
    EXPECT_TRUE (overlay.getCancelButton().isVisible());
    EXPECT_FALSE (overlay.getSignInButton().isVisible());
    EXPECT_FALSE (overlay.getAddressField().isVisible()); // a browser was started

    // The curl browser has already fetched the page, so ticking the poll picks up the completed
    // sign-in.
    ASSERT_TRUE (completeSignIn());
    testsupport::pump (30);
    EXPECT_EQ (overlay.getOverlayState(), OverlayState::Success);
    EXPECT_TRUE (overlay.getCloseButton().isVisible());
    // No callback runs while the success card is still showing.
    EXPECT_EQ (postAuthCalls, 0);

    // About five seconds of ticks, then the fade; the callback runs once.
    for (int i = 0; i < ActivationOverlay::successTicks; ++i)
        overlay.tickForTesting();
    // Once successTicks have passed the overlay fades; this waits up to 3 seconds for it to hide.
    ASSERT_TRUE (testsupport::runUntil ([&] { return ! overlay.isVisible(); }, 3000));
    testsupport::pump (50);
    EXPECT_EQ (postAuthCalls, 1);
    // After the fade the overlay's alpha is back at 1.
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 1.0f);
    // The editor's label shows the display name the local service gave the user.
    EXPECT_EQ (editor->getNameLabel().getText(), "Mia Hartmann");

    // Signing out (here or in another instance) brings the welcome card back, without the
    // agreement row now that it is recorded.
    session().signOut();
    testsupport::pump (500);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getOverlayState(), OverlayState::Welcome);
    EXPECT_FALSE (overlay.getAgreementToggle().isVisible());
    EXPECT_TRUE (overlay.getSignInButton().isEnabled());
    EXPECT_EQ (postAuthCalls, 1);
}

TEST_F (SignInOverlay, WithoutABrowserTheAddressIsShownAndATimeOutOffersTryAgain)
{
    // A path that cannot be run makes opening a browser fail, so the overlay has to show the
    // address instead.
    BrowserOpener::setOpenerProgramForTesting ("/nonexistent/browser");
    session().setTimersEnabledForTesting (false);
    // This session was not made by makeSession, so it needs the fixture clock here for nowMs to
    // reach a time-out.
    session().setClockForTesting ([clock = nowMs] { return clock->load(); });
    auto& overlay = openWindow();
    session().signIn();
    testsupport::pump (30);
    EXPECT_FALSE (session().didOpenBrowser());
    EXPECT_TRUE (overlay.getAddressField().isVisible());
    EXPECT_EQ (overlay.getAddressField().getText(), session().getSignInUrl());
    EXPECT_TRUE (overlay.getAddressField().isReadOnly());

    *nowMs += 180001;
    // With the clock moved 180001 ms, one poll tick fails the sign-in with a time-out.
    session().pollTickForTesting();
    testsupport::pump (30);
    EXPECT_EQ (overlay.getOverlayState(), OverlayState::AuthFailed);
    EXPECT_TRUE (overlay.getTryAgainButton().isVisible());
    EXPECT_EQ (session().getErrorMessage(), "Sign-in timed out. Please try again.");

    // Try again starts a new wait directly, without going back to the welcome card.
    overlay.getTryAgainButton().triggerClick();
    testsupport::pump (30);
    EXPECT_EQ (session().getState(), AuthState::WaitingForBrowser);
    EXPECT_EQ (overlay.getOverlayState(), OverlayState::Waiting);
    // Cancel ends the wait, back to signed out and the welcome card.
    overlay.getCancelButton().triggerClick();
    testsupport::pump (30);
    EXPECT_EQ (session().getState(), AuthState::SignedOut);
    EXPECT_EQ (overlay.getOverlayState(), OverlayState::Welcome);
}

TEST_F (SignInOverlay, OpeningTheWindowSignedInShowsNoOverlayAndFiresNothing)
{
    // Setting a session token directly makes the session signed in before the window opens.
    session().setSessionForTesting ("a-session-token-for-the-window");
    auto& overlay = openWindow();
    EXPECT_FALSE (overlay.isVisible());
    // Ticking past successTicks fires no callback, because no success card was ever shown.
    for (int i = 0; i < ActivationOverlay::successTicks + 5; ++i)
        overlay.tickForTesting();
    testsupport::pump (800);
    EXPECT_EQ (postAuthCalls, 0);

    // With a development key on the local service the window needs no sign-in either.
    session().setSessionForTesting ({});
    // The editor is dropped so the next window is built after the key is set.
    editor.reset();
    // A development key on the local service counts as signed in, so the new window shows no
    // overlay.
    processor->setApiKey (DevService::defaultDevToken);
    EXPECT_FALSE (openWindow().isVisible());
}
