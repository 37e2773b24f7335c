/*
 * Builds the sign-in states of the snapshot tool by driving the license session directly and
 * pumping the message loop until the activation overlay shows each card. Every state first
 * disables the session's timers, clears the API key, signs out and waits for the overlay to be
 * fully shown. Sign-in runs with a chosen program set as the browser opener, and the opener is
 * reset straight afterwards. The success and profile states poll the session against the tool's
 * local service. clearSession deletes the files a sign-in leaves behind, so main can start the
 * next state signed out.
 */
#include "SnapshotSignIn.h"

#include "account/ActivationOverlay.h"
#include "base/BrowserOpener.h"
#include "store/PlatformPaths.h"

namespace SnapshotSignIn
{
    namespace
    {
        // Pumps the message loop in 10 ms slices until done() is true or timeoutMs has passed, and
        // returns either way.
        void waitFor (const std::function<bool()>& done, int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (! done() && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        /** Signed out, on no development key, with the session's timers in the tool's hands. */
        LicenseManager& signedOut (TonehavenAudioProcessorEditor& e)
        {
            auto& session = *e.getProcessor().getLicenseManager();
            session.setTimersEnabledForTesting (false);
            e.getProcessor().setApiKey ({});
            session.signOut();
            // Waits up to 2 s until the overlay exists, is visible and has reached full alpha, so
            // its fade-in is over.
            waitFor ([&e] { auto* o = e.getActivationOverlay(); return o != nullptr && o->isVisible() && o->getAlpha() >= 1.0f; }, 2000);
            return session;
        }

        void startSignIn (TonehavenAudioProcessorEditor& e, const juce::String& browser)
        {
            auto& session = signedOut (e);
            // The opener program is set only around signIn and put back to empty right after, so
            // no later state inherits it.
            BrowserOpener::setOpenerProgramForTesting (browser);
            session.signIn();
            BrowserOpener::setOpenerProgramForTesting ({});
            // The spinner a quarter of the way round.
            for (int i = 0; i < 11; ++i)
                e.getActivationOverlay()->tickForTesting();
        }

        /** A real sign-in: curl stands in for the browser that opens the sign-in page. */
        void signInThroughTheService (TonehavenAudioProcessorEditor& e)
        {
            startSignIn (e, "/usr/bin/curl");
            auto& session = *e.getProcessor().getLicenseManager();
            // Each check polls the session once and pumps 100 ms, so the 10 s limit allows about a
            // hundred polls. The wait stops as soon as the state leaves WaitingForBrowser,
            // whatever state follows.
            waitFor ([&session]
            {
                session.pollTickForTesting();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
                return session.getState() != LicenseManager::AuthState::WaitingForBrowser;
            }, 10000);
        }
    }

    std::vector<NamedState> makeStates()
    {
        return {
            { "welcome", [] (TonehavenAudioProcessorEditor& e, const juce::String&) { signedOut (e); } },
            { "waiting", [] (TonehavenAudioProcessorEditor& e, const juce::String&) { startSignIn (e, "/bin/true"); } },
            { "waiting-no-browser", [] (TonehavenAudioProcessorEditor& e, const juce::String&) { startSignIn (e, "/nonexistent/browser"); } },
            { "failed", [] (TonehavenAudioProcessorEditor& e, const juce::String&)
              {
                  // /bin/true exits at once without opening a page, so the session stays waiting
                  // for the browser.
                  startSignIn (e, "/bin/true");
                  auto& session = *e.getProcessor().getLicenseManager();
                  // Moves the session's clock 181 s ahead of the wall clock, then polls once, so
                  // the waiting sign-in is judged as if that much time had passed; the failed card
                  // depends on this.
                  session.setClockForTesting ([] { return juce::Time::currentTimeMillis() + 181000; });
                  session.pollTickForTesting();
              } },
            { "success", [] (TonehavenAudioProcessorEditor& e, const juce::String&) { signInThroughTheService (e); } },
            { "profile-signed-in", [] (TonehavenAudioProcessorEditor& e, const juce::String&)
              {
                  signInThroughTheService (e);
                  // Closing the overlay uncovers the profile area. The wait, up to 5 s, covers
                  // both the avatar cache file appearing and the overlay hiding.
                  e.getActivationOverlay()->getCloseButton().triggerClick();
                  waitFor ([&e] { return PlatformPaths::avatarCacheFile().existsAsFile() && ! e.getActivationOverlay()->isVisible(); }, 5000);
              } },
        };
    }

    void clearSession()
    {
        // JUCE's delete calls also succeed when the file or folder is already missing, so this can
        // run after states that never signed in.
        PlatformPaths::secretsDir().deleteRecursively();
        PlatformPaths::authMetadataFile().deleteFile();
        PlatformPaths::avatarCacheFile().deleteFile();
    }
}
