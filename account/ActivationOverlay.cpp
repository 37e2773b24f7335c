/*
 * Draws and drives the full-window sign-in card. The session's state changes arrive in
 * authStateChanged, which maps them through setState onto one of four card states. setState then
 * calls applyControls, which asks controlsFor which buttons to show, and starts or stops the
 * single timer. That timer either spins the waiting arc or counts down the success card, depending
 * on the state. Showing and hiding go through updateVisibility and fadeOutThenHide, which share
 * fadeTimer. The post-sign-in callback fires only at the end of a fade-out, guarded by
 * postAuthFired.
 */
#include "account/ActivationOverlay.h"

#include "base/BrowserOpener.h"
#include "service/ServiceEndpoints.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

namespace
{
    // Alpha given to Sign In while it is disabled, set in applyControls alongside setEnabled.
    constexpr float disabledAlpha = 0.45f;

    float textWidth (const juce::Font& font, const juce::String& text)
    {
        return font.getStringWidthFloat (text);
    }

    // Used by both the constructor and resized, so the filled look is re-applied on each layout.
    void styleFilledButton (juce::TextButton& b)
    {
        b.setColour (juce::TextButton::buttonColourId, ZozereDidadi::primary);
        b.setColour (juce::TextButton::buttonOnColourId, ZozereDidadi::primary);
        b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    }
}

//==============================================================================
class ActivationOverlay::CloseButton final : public juce::Button
{
public:
    CloseButton() : juce::Button ("Close") { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

    // The cross's half-arm is 0.28 of the width: a 24-pixel button gives about 6.7, so each stroke
    // spans about 13.4 pixels around the centre.
    void paintButton (juce::Graphics& g, bool hovered, bool) override
    {
        const auto b = getLocalBounds().toFloat();
        if (hovered)
        {
            g.setColour (juce::Colour (ZozereDidadi::isDark() ? 0xff1e2a3e : 0xfff1f5f9));
            g.fillEllipse (b);
        }
        const auto c = b.getCentre();
        const auto h = b.getWidth() * 0.28f;
        g.setColour (hovered ? ZozereDidadi::textPrimary : ZozereDidadi::textSecondary);
        g.drawLine (c.x - h, c.y - h, c.x + h, c.y + h, 1.6f);
        g.drawLine (c.x - h, c.y + h, c.x + h, c.y - h, 1.6f);
    }
};

class ActivationOverlay::TosToggleButton final : public juce::ToggleButton
{
public:
    TosToggleButton() : juce::ToggleButton ("I agree to the") { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

    void paintButton (juce::Graphics& g, bool hovered, bool) override
    {
        // Centres the 16-pixel box vertically: at the 22-pixel row height set in resized, y is 3.
        const float y = (float) (getHeight() - 16) * 0.5f;
        const juce::Rectangle<float> box (0.0f, y, 16.0f, 16.0f);
        if (getToggleState())
        {
            g.setColour (ZozereDidadi::primary);
            g.fillRoundedRectangle (box, 4.0f);
            juce::Path tick;
            tick.startNewSubPath (4.0f, y + 8.5f);
            tick.lineTo (6.8f, y + 11.2f);
            tick.lineTo (12.2f, y + 5.2f);
            g.setColour (juce::Colours::white);
            g.strokePath (tick, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        else
        {
            auto colour = ! isEnabled() ? ZozereDidadi::textSecondary.withMultipliedAlpha (0.5f)
                                        : hovered ? ZozereDidadi::textPrimary : ZozereDidadi::textSecondary;
            g.setColour (colour);
            g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
        }
        g.setColour (ZozereDidadi::textPrimary);
        g.setFont (getInterFont (13.0f, 400));
        // Text starts 24 pixels in, leaving an 8-pixel gap after the 16-pixel box; resized sizes
        // this button with that indent in mind.
        g.drawFittedText (getButtonText(), getLocalBounds().withTrimmedLeft (24), juce::Justification::centredLeft, 1);
    }
};

/** A link that opens its page through the program's one safe browser opener. */
class ActivationOverlay::LinkButton final : public juce::Button
{
public:
    // The page path is kept and joined to the site origin only when clicked.
    LinkButton (const juce::String& label, juce::String pagePath) : juce::Button (label), path (std::move (pagePath))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        onClick = [this] { BrowserOpener::openUrl (ServiceEndpoints::join (ServiceEndpoints::siteOrigin(), path)); };
    }

    void paintButton (juce::Graphics& g, bool hovered, bool) override
    {
        auto font = getInterFont (13.0f, 500);
        if (hovered)
            font.setUnderline (true);
        g.setFont (font);
        g.setColour (ZozereDidadi::primary);
        g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);
    }

private:
    juce::String path;
};

//==============================================================================
ActivationOverlay::Controls ActivationOverlay::controlsFor (OverlayState state, bool agreementRecorded, bool agreementTicked)
{
    // For example, Welcome with no recorded agreement and the box unticked shows Sign In disabled
    // plus the agreement row. Once the agreement is recorded, the row hides and Sign In is enabled
    // even if unticked.
    Controls c;
    c.signIn = state == OverlayState::Welcome;
    c.signInEnabled = c.signIn && (agreementTicked || agreementRecorded);
    c.cancel = state == OverlayState::Waiting;
    c.tryAgain = state == OverlayState::AuthFailed;
    c.close = state == OverlayState::Success;
    c.agreementRow = state == OverlayState::Welcome && ! agreementRecorded;
    return c;
}

ActivationOverlay::ActivationOverlay (LicenseManager& s)
    : session (s),
      closeButton (std::make_unique<CloseButton>()),
      tosToggle (std::make_unique<TosToggleButton>()),
      tosLink (std::make_unique<LinkButton> ("ToS", ServiceEndpoints::termsPagePath)),
      privacyLink (std::make_unique<LinkButton> ("Privacy Policy", ServiceEndpoints::privacyPagePath))
{
    setName ("ActivationOverlay");
    setVisible (false);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (false);

    for (auto* b : { &signInButton, &tryAgainButton })
        styleFilledButton (*b);
    cancelButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    cancelButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);

    signInButton.onClick = [this]
    {
        // Sign In acts only while the box is ticked; setState ticks it silently when the agreement
        // is already recorded, so returning users pass this check.
        if (! tosToggle->getToggleState())
            return;
        // The agreement is recorded before the session starts signing in, and only if the window
        // supplied a recorder.
        if (recordAgreement != nullptr)
            recordAgreement();
        session.signIn();
    };
    tosToggle->onClick = [this] { applyControls(); };
    cancelButton.onClick = [this] { session.cancelSignIn(); };
    tryAgainButton.onClick = [this] { session.signIn(); };
    // Stopping the timer first keeps the success countdown from starting a second fade on top of
    // this one.
    closeButton->onClick = [this]
    {
        stopTimer();
        fadeOutThenHide (250);
    };

    andLabel.setJustificationType (juce::Justification::centred);
    addressField.setMultiLine (true, true);
    addressField.setReadOnly (true);
    addressField.setCaretVisible (false);
    addressField.setScrollbarsShown (false);
    addressField.setJustification (juce::Justification::centred);
    addressField.setPopupMenuEnabled (true);

    // Added hidden; applyControls decides which of them are visible for the current state.
    for (auto* c : std::initializer_list<juce::Component*> { &signInButton, &cancelButton, &tryAgainButton, closeButton.get(), tosToggle.get(),
                                                              tosLink.get(), &andLabel, privacyLink.get(), &addressField })
        addChildComponent (*c);

    // Balanced by removeListener in the destructor.
    session.addListener (this);

    switch (session.getState())
    {
        case LicenseManager::AuthState::SignedIn:
            // Opening the window while signed in never fires the callback.
            postAuthFired = true;
            setState (OverlayState::Success);
            // setState(Success) just started the countdown; stopping it keeps the overlay, which
            // is still hidden, from fading itself out.
            stopTimer();
            break;
        case LicenseManager::AuthState::WaitingForBrowser: showWaiting(); break;
        case LicenseManager::AuthState::Failed:            showFailure(); break;
        case LicenseManager::AuthState::Unknown:
        case LicenseManager::AuthState::SignedOut:         setState (OverlayState::Welcome); break;
    }
}

ActivationOverlay::~ActivationOverlay()
{
    session.removeListener (this);
}

juce::Button& ActivationOverlay::getCloseButton() noexcept     { return *closeButton; }
juce::Button& ActivationOverlay::getAgreementToggle() noexcept { return *tosToggle; }

// applyControls runs at once so a recorded agreement immediately hides the agreement row and
// enables Sign In.
void ActivationOverlay::setAgreementCallbacks (std::function<bool()> isRecorded, std::function<void()> record)
{
    agreementRecorded = std::move (isRecorded);
    recordAgreement = std::move (record);
    applyControls();
}

bool ActivationOverlay::isAgreementRecorded() const
{
    // With no callback set the agreement counts as not recorded.
    return agreementRecorded != nullptr && agreementRecorded();
}

//==============================================================================
void ActivationOverlay::authStateChanged (LicenseManager::AuthState state)
{
    switch (state)
    {
        case LicenseManager::AuthState::SignedIn:
            // No updateVisibility here, unlike the other cases: it would fade the overlay out at
            // once, whereas this way the success card stays up until its countdown ends. If
            // already in Success, only a repaint, so the countdown and profile refresh are not
            // restarted.
            if (overlayState == OverlayState::Success)
                repaint();
            else
                setState (OverlayState::Success);
            break;
        case LicenseManager::AuthState::SignedOut:
            setState (OverlayState::Welcome);
            updateVisibility();
            break;
        case LicenseManager::AuthState::WaitingForBrowser:
            showWaiting();
            updateVisibility();
            break;
        case LicenseManager::AuthState::Failed:
            showFailure();
            updateVisibility();
            break;
        // Unknown keeps the current card and only re-checks whether the overlay should show.
        case LicenseManager::AuthState::Unknown:
            updateVisibility();
            break;
    }
}

void ActivationOverlay::showWaiting()
{
    setState (OverlayState::Waiting);
}

void ActivationOverlay::showFailure()
{
    setState (OverlayState::AuthFailed);
}

void ActivationOverlay::setState (OverlayState s)
{
    overlayState = s;
    // The silent tick keeps the toggle in step with a recorded agreement without firing its
    // onClick.
    if (s == OverlayState::Welcome && isAgreementRecorded())
        tosToggle->setToggleState (true, juce::dontSendNotification);
    applyControls();

    switch (s)
    {
        case OverlayState::Welcome:    stopTimer(); break;
        case OverlayState::Waiting:    startTimer (tickMs); break;
        case OverlayState::AuthFailed: stopTimer(); break;
        case OverlayState::Success:
            // Starts the success countdown: 150 ticks of 33 ms, about 5 seconds, before
            // timerCallback fades the card away.
            countdown = successTicks;
            session.requestImmediateAuthProfileRefresh();
            startTimer (tickMs);
            break;
    }
    // Layout is recomputed and the card repainted so the new state's controls and text appear
    // together.
    resized();
    repaint();
}

void ActivationOverlay::applyControls()
{
    // Reads the live toggle state, so both a state change and a click on the toggle refresh Sign
    // In's enabled state.
    const auto c = controlsFor (overlayState, isAgreementRecorded(), tosToggle->getToggleState());
    signInButton.setVisible (c.signIn);
    signInButton.setEnabled (c.signInEnabled);
    signInButton.setAlpha (c.signInEnabled ? 1.0f : disabledAlpha);
    cancelButton.setVisible (c.cancel);
    tryAgainButton.setVisible (c.tryAgain);
    closeButton->setVisible (c.close);
    for (auto* part : std::initializer_list<juce::Component*> { tosToggle.get(), tosLink.get(), &andLabel, privacyLink.get() })
        part->setVisible (c.agreementRow);

    // Without a browser the address has to be opened elsewhere: it is shown to be copied.
    const bool showAddress = overlayState == OverlayState::Waiting && ! session.didOpenBrowser() && session.getSignInUrl().isNotEmpty();
    // The text is replaced only when the address changed, which avoids resetting the editor's
    // selection on every call.
    if (showAddress && addressField.getText() != session.getSignInUrl())
        addressField.setText (session.getSignInUrl(), false);
    addressField.setVisible (showAddress);
}

void ActivationOverlay::timerCallback()
{
    if (overlayState == OverlayState::Waiting)
    {
        // Eight degrees every 33-ms tick turns the arc once in 45 ticks, about 1.5 seconds.
        spinnerAngle = std::fmod (spinnerAngle + 8.0f, 360.0f);
        repaint();
    }
    else if (overlayState == OverlayState::Success && --countdown <= 0)
    {
        stopTimer();
        fadeOutThenHide (600);
    }
}

void ActivationOverlay::fadeOutThenHide (int durationMs)
{
    // The fade's completion may arrive after the overlay is deleted; the SafePointer turns that
    // case into a no-op.
    juce::Component::SafePointer<ActivationOverlay> self (this);
    fade::start (*this, fadeTimer, 0.0f, durationMs, [self]
    {
        if (self == nullptr)
            return;
        self->setVisible (false);
        // Alpha is restored after hiding, so the component is opaque again the next time it is
        // made visible outside updateVisibility.
        self->setAlpha (1.0f);
        self->firePostAuthDismissIfNeeded();
    });
}

void ActivationOverlay::firePostAuthDismissIfNeeded()
{
    if (session.getState() == LicenseManager::AuthState::SignedIn && ! postAuthFired && postAuthCallback != nullptr)
    {
        postAuthFired = true;
        postAuthCallback();
    }
}

void ActivationOverlay::updateVisibility()
{
    const bool signedIn = session.getState() == LicenseManager::AuthState::SignedIn;
    // An unset signInNeeded callback counts as needed, so by default the overlay shows whenever
    // the user is not signed in.
    const bool needed = ! signedIn && (signInNeeded == nullptr || signInNeeded());
    if (! needed)
    {
        // A fade already running, whether a fade-out or a fade-in, is left alone rather than
        // having a second fade started over it.
        if (isVisible() && (fadeTimer == nullptr || ! fadeTimer->isRunning()))
            fadeOutThenHide (600);
        return;
    }
    if (isVisible())
        return;

    // Dropping the old animator before fading in discards any fade still held in fadeTimer, so it
    // cannot compete with the new fade-in.
    fadeTimer.reset();
    setAlpha (0.0f);
    setVisible (true);
    toFront (false);
    backdrop.refreshFrom (*this, 0.35f, 7.0f, true);
    fade::start (*this, fadeTimer, 1.0f, 400);
    // Re-armed on each showing, so the post-sign-in callback can fire once per time the overlay is
    // shown.
    postAuthFired = false;
}

//==============================================================================
juce::Rectangle<int> ActivationOverlay::cardBounds() const
{
    // Example: a 600 by 400 window gives a card of min(510, 420) by min(280, 380), that is 420 by
    // 280, centred; contentBounds then trims 32 per side to 356 by 216.
    const int w = juce::jmin ((int) (getWidth() * 0.85f), 420);
    const int h = juce::jmin ((int) (getHeight() * 0.7f), 380);
    return getLocalBounds().withSizeKeepingCentre (w, h);
}

juce::Rectangle<int> ActivationOverlay::contentBounds() const
{
    return cardBounds().reduced (32);
}

void ActivationOverlay::resized()
{
    const auto content = contentBounds();
    const int cx = content.getCentreX();
    const auto bottom = content.getBottom();

    // Sign In and Try Again share one slot at the bottom of the content; controlsFor never shows
    // both at once.
    signInButton.setBounds (cx - 90, bottom - 40, 180, 40);
    tryAgainButton.setBounds (cx - 90, bottom - 40, 180, 40);
    cancelButton.setBounds (cx - 60, bottom - 32, 120, 32);
    const auto card = cardBounds();
    closeButton->setBounds (card.getRight() - 12 - 24, card.getY() + 12, 24, 24);

    const auto regular = getInterFont (13.0f, 400);
    const auto medium = getInterFont (13.0f, 500);
    // Each width is the measured text plus slack; the toggle's extra 28 covers its 24-pixel text
    // indent. rowW adds 12 for the three 4-pixel gaps, so the row is centred on cx.
    const int toggleW = (int) (textWidth (regular, "I agree to the") + 28);
    const int tosW = (int) (textWidth (medium, "ToS") + 2);
    const int andW = (int) (textWidth (regular, "and") + 2);
    const int privacyW = (int) (textWidth (medium, "Privacy Policy") + 2);
    const int rowW = toggleW + tosW + andW + privacyW + 12;
    int x = cx - rowW / 2;
    // The agreement row sits 36 pixels above Sign In, so it follows the button when the card size
    // changes.
    const int rowY = signInButton.getY() - 36;
    tosToggle->setBounds (x, rowY, toggleW, 22);   x += toggleW + 4;
    tosLink->setBounds (x, rowY, tosW, 22);        x += tosW + 4;
    andLabel.setBounds (x, rowY, andW, 22);        x += andW + 4;
    privacyLink->setBounds (x, rowY, privacyW, 22);
    andLabel.setFont (regular);
    andLabel.setBorderSize ({});
    andLabel.setColour (juce::Label::textColourId, ZozereDidadi::textPrimary);
    cancelButton.setColour (juce::TextButton::textColourOffId, ZozereDidadi::textSecondary);
    for (auto* b : { &signInButton, &tryAgainButton })
        styleFilledButton (*b);

    addressField.setFont (getInterFont (11.0f, 400));
    addressField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    addressField.setColour (juce::TextEditor::outlineColourId, ZozereDidadi::textSecondary.withAlpha (0.4f));
    addressField.setColour (juce::TextEditor::textColourId, ZozereDidadi::textPrimary);
    // The address field is placed 52 pixels above Cancel, which is the control visible in the
    // Waiting state when the field shows.
    addressField.setBounds (content.getX(), cancelButton.getY() - 52, content.getWidth(), 46);

    // The blurred backdrop is recaptured at the new size only while the overlay is on screen; a
    // hidden overlay recaptures in updateVisibility.
    if (isVisible())
        backdrop.refreshFrom (*this, 0.35f, 7.0f, false);
}

void ActivationOverlay::paint (juce::Graphics& g)
{
    const bool dark = ZozereDidadi::isDark();
    // The captured backdrop is stretched to fill the overlay. A plain fill is used when no image
    // has been captured yet, and a second fill is then laid over either.
    if (backdrop.getImage().isValid())
        g.drawImage (backdrop.getImage(), getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    else
        g.fillAll (juce::Colour (dark ? 0xff0b1220 : 0xfff0f2f5));
    g.fillAll (juce::Colour (dark ? 0xcc0b1220 : 0xccf0f2f5));

    const auto card = cardBounds();
    juce::Path cardPath;
    cardPath.addRoundedRectangle (card.toFloat(), 16.0f);
    juce::DropShadow (juce::Colour (0x40000000), 20, { 0, 4 }).drawForPath (g, cardPath);
    g.setColour (dark ? juce::Colour (0xff151d2e) : juce::Colours::white);
    g.fillPath (cardPath);
    g.setColour (juce::Colour (dark ? 0xff1e2a3e : 0xffe2e8f0));
    g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 16.0f, 1.0f);

    // Card content is drawn inside the same inset rectangle that resized uses to place the
    // buttons.
    paintCardContent (g, contentBounds());
}

void ActivationOverlay::paintCardContent (juce::Graphics& g, juce::Rectangle<int> content)
{
    // content is consumed from the top as each piece is drawn, so each case below stacks its parts
    // downward.
    auto logo = content.removeFromTop (60);
    g.setColour (ZozereDidadi::primary);
    g.setFont (getInterFont (28.0f, 800));
    g.drawFittedText ("Tonehaven", logo, juce::Justification::centred, 1);
    content.removeFromTop (12);

    // Each title takes a strip 1.6 times its font size: 22 gives 35 pixels.
    auto title = [&g, &content] (const juce::String& text, float size, int weight)
    {
        g.setColour (ZozereDidadi::textPrimary);
        g.setFont (getInterFont (size, weight));
        g.drawFittedText (text, content.removeFromTop ((int) (size * 1.6f)), juce::Justification::centred, 1);
    };

    switch (overlayState)
    {
        case OverlayState::Welcome:
            title ("Welcome to Tonehaven", 22.0f, 700);
            break;

        case OverlayState::Waiting:
        {
            const auto spinner = content.removeFromTop (44).withSizeKeepingCentre (36, 36).toFloat();
            juce::Path arc;
            const auto start = juce::degreesToRadians (spinnerAngle);
            arc.addCentredArc (spinner.getCentreX(), spinner.getCentreY(), 16.5f, 16.5f, 0.0f, start, start + juce::degreesToRadians (270.0f), true);
            g.setColour (ZozereDidadi::primary);
            g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            content.removeFromTop (8);
            title ("Waiting for authentication...", 18.0f, 600);
            g.setColour (ZozereDidadi::textSecondary);
            g.setFont (getInterFont (13.0f, 400));
            // Picks between the two messages using the same didOpenBrowser test that decides
            // whether applyControls shows the address field.
            const auto text = session.didOpenBrowser() ? juce::String ("Complete sign-in in your browser.\nThis window will update automatically.")
                                                       : juce::String ("No browser could be opened: open this address in one.\nThis window will update automatically.");
            g.drawFittedText (text, content.removeFromTop (40), juce::Justification::centred, 2);
            break;
        }

        case OverlayState::AuthFailed:
        {
            title ("Authentication Failed", 22.0f, 700);
            auto error = session.getErrorMessage();
            g.setColour (juce::Colour (0xffef4444));
            g.setFont (getInterFont (13.0f, 400));
            // Error text gets up to three lines in a 60-pixel strip, with a generic message when
            // the session reports none.
            g.drawFittedText (error.isNotEmpty() ? error : juce::String ("An unexpected error occurred."), content.removeFromTop (60),
                              juce::Justification::centred, 3);
            break;
        }

        case OverlayState::Success:
        {
            const auto circle = content.removeFromTop (56).withSizeKeepingCentre (48, 48).toFloat();
            const juce::Colour green (0xff22c55e);
            g.setColour (green.withAlpha (0.15f));
            g.fillEllipse (circle);
            juce::Path tick;
            // Tick points are offsets inside the 48-pixel circle, so the mark stays centred
            // wherever the circle lands.
            tick.startNewSubPath (circle.getX() + 15.0f, circle.getCentreY() + 1.0f);
            tick.lineTo (circle.getX() + 21.5f, circle.getCentreY() + 7.0f);
            tick.lineTo (circle.getX() + 33.0f, circle.getCentreY() - 6.0f);
            g.setColour (green);
            g.strokePath (tick, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            content.removeFromTop (8);
            title ("You're all set!", 24.0f, 700);
            break;
        }
    }
}
