#pragma once

#include "account/LicenseManager.h"
#include "ui/look/CachedBlurredBackdrop.h"
#include "ui/look/Fade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The sign-in overlay over the whole window while the user is not signed in: a welcome card
    with Sign In (and, until the user has agreed once, the terms and privacy agreement), a waiting
    card with a spinner while the browser sign-in runs, a failure card with Try Again, and a short
    success card after which it fades away by itself.

    It listens to the session and owns no session logic. The window supplies the agreement (read
    and record) and the post-sign-in callback.

    Threading: message thread only. */
class ActivationOverlay final : public juce::Component,
                                private LicenseManager::Listener,
                                private juce::Timer
{
public:
    enum class OverlayState { Welcome, Waiting, AuthFailed, Success };

    /** Which controls a state shows; Sign In is enabled only while the agreement is ticked. */
    struct Controls
    {
        bool signIn = false, signInEnabled = false, cancel = false, tryAgain = false, close = false, agreementRow = false;
    };
    static Controls controlsFor (OverlayState state, bool agreementRecorded, bool agreementTicked);

    static constexpr int tickMs = 33;
    static constexpr int successTicks = 150;

    explicit ActivationOverlay (LicenseManager& session);
    ~ActivationOverlay() override;

    /** Runs once after a sign-in completed while the overlay showed. */
    void setPostAuthCallback (std::function<void()> callback) { postAuthCallback = std::move (callback); }

    /** How the agreement to the terms is read and recorded (by the window). */
    void setAgreementCallbacks (std::function<bool()> isRecorded, std::function<void()> record);

    /** False while the window has another way to reach the service (a development key): the
        overlay then stays away. */
    void setSignInNeeded (std::function<bool()> needed) { signInNeeded = std::move (needed); }

    /** Shows or hides the overlay for the session's current state. */
    void updateVisibility();

    OverlayState getOverlayState() const noexcept { return overlayState; }

    juce::Button& getSignInButton() noexcept    { return signInButton; }
    juce::Button& getCancelButton() noexcept    { return cancelButton; }
    juce::Button& getTryAgainButton() noexcept  { return tryAgainButton; }
    juce::Button& getCloseButton() noexcept;
    juce::Button& getAgreementToggle() noexcept;
    /** The sign-in address, shown when no browser could be started. */
    juce::TextEditor& getAddressField() noexcept { return addressField; }

    /** Runs the timer's work at once (tests, pictures). */
    void tickForTesting() { timerCallback(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class CloseButton;
    class TosToggleButton;
    class LinkButton;

    void authStateChanged (LicenseManager::AuthState state) override;
    void timerCallback() override;

    void setState (OverlayState s);
    void applyControls();
    void showFailure();
    void showWaiting();
    void fadeOutThenHide (int durationMs);
    void firePostAuthDismissIfNeeded();
    bool isAgreementRecorded() const;

    juce::Rectangle<int> cardBounds() const;
    juce::Rectangle<int> contentBounds() const;
    void paintCardContent (juce::Graphics& g, juce::Rectangle<int> content);

    LicenseManager& session;
    OverlayState overlayState = OverlayState::Welcome;
    std::function<void()> postAuthCallback;
    std::function<bool()> agreementRecorded, signInNeeded;
    std::function<void()> recordAgreement;
    bool postAuthFired = false;
    float spinnerAngle = 0.0f;
    int countdown = 0;

    juce::TextButton signInButton { "Sign In" }, cancelButton { "Cancel" }, tryAgainButton { "Try Again" };
    std::unique_ptr<CloseButton> closeButton;
    std::unique_ptr<TosToggleButton> tosToggle;
    std::unique_ptr<LinkButton> tosLink, privacyLink;
    juce::Label andLabel { {}, "and" };
    juce::TextEditor addressField;

    std::unique_ptr<fade::Animator> fadeTimer;
    CachedBlurredBackdrop backdrop;

    JUCE_DECLARE_NON_COPYABLE (ActivationOverlay)
};
