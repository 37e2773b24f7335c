/*
 * Draws the update overlay and carries out its buttons, keeping a State built from the checker's
 * and downloader's snapshots. Each listener callback, click or successful poll changes that State
 * and calls rebuildFromState, which asks UpdateOverlayModel for a View, fades the component in or
 * out, sets the timer and pushes the button specs; paint only reads the View. One timer serves
 * three jobs chosen by the View: spinner frames, the sweep of a download of unknown size and,
 * after install, a once-a-second look on disk for the new version.
 */
#include "update/UpdateRequiredOverlay.h"

#include "base/BrowserOpener.h"
#include "service/ServiceEndpoints.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "update/InstalledPluginVersion.h"

namespace
{
    constexpr int buttonRowHeight = 40;
    constexpr float contentInset = 28.0f;

    // Chooses the colour by ZozereDidadi::isDark() when called, so each repaint follows the
    // current theme.
    juce::Colour themed (juce::uint32 dark, juce::uint32 light)
    {
        return juce::Colour (ZozereDidadi::isDark() ? dark : light);
    }
}

UpdateRequiredOverlay::UpdateRequiredOverlay()
    : UpdateRequiredOverlay (*UpdateChecker::getInstance(), *UpdateDownloader::getInstance())
{
}

UpdateRequiredOverlay::UpdateRequiredOverlay (UpdateChecker& c, UpdateDownloader& d)
    : checker (c), downloader (d)
{
    setName ("UpdateRequiredOverlay");
    setVisible (false);
    // The default reader looks at the bundle in the per-user destination;
    // setInstalledVersionReader can replace it.
    readInstalledVersion = [] { return InstalledPluginVersion::readVersion (UpdateInstaller::Destinations::forUser().bundle()); };

    // Buttons start hidden; applyButton sets their visibility on each rebuild.
    for (auto* b : { &primary, &secondary, &tertiary })
    {
        addChildComponent (*b);
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    tertiary.setVisible (false);
    primary.onClick = [this] { primaryClicked(); };
    secondary.onClick = [this] { secondaryClicked(); };
    tertiary.onClick = [this] { tertiaryClicked(); };

    // Snapshots are taken before listening starts and rebuilt once, so the overlay appears at once
    // if the current state already calls for it.
    state.verdict = checker.snapshot();
    state.progress = downloader.snapshot();
    checker.addListener (this);
    downloader.addListener (this);
    rebuildFromState();
}

UpdateRequiredOverlay::~UpdateRequiredOverlay()
{
    // The timer stops first so no tick runs while the listeners are being removed.
    stopTimer();
    checker.removeListener (this);
    downloader.removeListener (this);
}

void UpdateRequiredOverlay::setInstalledVersionReader (std::function<juce::String()> reader)
{
    readInstalledVersion = std::move (reader);
}

juce::String UpdateRequiredOverlay::downloadPageUrl()
{
    return ServiceEndpoints::join (ServiceEndpoints::webOrigin(), ServiceEndpoints::downloadPagePath);
}

void UpdateRequiredOverlay::updateStateChanged (const UpdateChecker::Snapshot& snapshot)
{
    state.verdict = snapshot;
    rebuildFromState();
}

void UpdateRequiredOverlay::downloadProgressChanged (const UpdateDownloader::Progress& progress)
{
    state.progress = progress;
    rebuildFromState();
}

void UpdateRequiredOverlay::showImmediately()
{
    rebuildFromState();
    // Skips the fade: any running fade is dropped and alpha forced to 1.
    fadeAnimator.reset();
    setAlpha (1.0f);
    // Visibility follows the View directly; the rebuild above has already set shownState.
    setVisible (view.phase != 0);
}

void UpdateRequiredOverlay::setStateForPreview (const UpdateOverlayModel::State& previewState)
{
    state = previewState;
    showImmediately();
    backdrop.refreshFrom (*this, 0.35f, 7.0f, true);
    repaint();
}

void UpdateRequiredOverlay::rebuildFromState()
{
    view = UpdateOverlayModel::describe (state);
    const bool shouldShow = view.phase != 0;

    // shownState holds the wanted visibility, separate from isVisible, which stays true until a
    // fade-out ends; fades start only when it flips.
    if (shouldShow != shownState)
    {
        shownState = shouldShow;
        if (shouldShow)
        {
            // Drops any fade still running, such as an unfinished fade-out, before fading in from
            // 0 over 400 ms.
            fadeAnimator.reset();
            setAlpha (0.0f);
            setVisible (true);
            toFront (false);
            backdrop.refreshFrom (*this, 0.35f, 7.0f, true);
            fade::start (*this, fadeAnimator, 1.0f, 400);
        }
        else
        {
            // The fade-out ends 600 ms later, so the callback checks that the component still
            // exists and was not asked to show again meanwhile; alpha is restored to 1 once
            // hidden.
            juce::Component::SafePointer<UpdateRequiredOverlay> self (this);
            fade::start (*this, fadeAnimator, 0.0f, 600, [self]
            {
                if (self != nullptr && ! self->shownState)
                {
                    self->setVisible (false);
                    self->setAlpha (1.0f);
                }
            });
        }
    }

    // Entering the waiting screen polls at once instead of after the first one-second tick, so a
    // version already on disk unlocks immediately.
    if (view.phase == 5 && ! state.installed && ! state.progress.mayContinue)
    {
        pollForInstalledVersion();
        if (state.installed)
            return; // the poll rebuilt everything
    }

    // The sweep of a download of unknown size moves too.
    auto interval = view.timerIntervalMs;
    if (view.showProgressBar && view.fraction < 0.0)
        interval = 33;
    // The timer restarts only when the interval changes, so ordinary rebuilds leave the sweep
    // running; each change restarts the sweep from the left.
    if (interval != timerIntervalMs)
    {
        timerIntervalMs = interval;
        sweepStartMs = juce::Time::getMillisecondCounterHiRes();
        if (interval > 0)
            startTimer (interval);
        else
            stopTimer();
    }

    applyButton (primary, view.primary);
    applyButton (secondary, view.secondary);
    applyButton (tertiary, view.tertiary);
    // Button bounds and the backdrop are recomputed on every rebuild.
    resized();
    repaint();
}

void UpdateRequiredOverlay::applyButton (juce::TextButton& button, const UpdateOverlayModel::Button& spec)
{
    button.setButtonText (spec.text);
    button.setVisible (spec.visible);
    button.setEnabled (spec.enabled);
    // Only the primary button is filled; the others are text on a transparent fill.
    const bool isPrimary = &button == &primary;
    const auto fill = isPrimary ? ZozereDidadi::primary : juce::Colours::transparentBlack;
    const auto text = isPrimary ? juce::Colours::white : ZozereDidadi::textSecondary;
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::buttonOnColourId, fill);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    // Disabled buttons, such as "Waiting...", are also drawn at 60% alpha.
    button.setAlpha (spec.enabled ? 1.0f : 0.6f);
}

void UpdateRequiredOverlay::timerCallback()
{
    // Phase 3 spins and a shown progress bar repaints for its sweep; each tick adds 8 degrees, one
    // turn in 45 ticks, about 1.5 s at 33 ms.
    if (view.phase == 3 || view.showProgressBar)
    {
        spinnerAngle = std::fmod (spinnerAngle + 8.0f, 360.0f);
        repaint();
    }
    else if (view.phase == 5)
    {
        // In phase 5 the timer runs only on the waiting screen, so each tick is one disk check.
        pollForInstalledVersion();
    }
}

void UpdateRequiredOverlay::pollForInstalledVersion()
{
    // Stops once the version was found, or when no reader is set.
    if (state.installed || readInstalledVersion == nullptr)
        return;
    const auto onDisk = readInstalledVersion();
    // An empty read, or one older than installTarget, keeps waiting.
    if (! UpdateOverlayModel::isInPlace (onDisk, UpdateOverlayModel::installTarget (state)))
        return;
    state.installed = true;
    state.installedVersion = onDisk;
    // The checker is told of the version found; the rebuild then shows "Update installed", whose
    // zero interval stops the timer.
    checker.markInstalledForCurrentSession (onDisk);
    rebuildFromState();
}

//==============================================================================
void UpdateRequiredOverlay::startDownload()
{
    const auto& v = state.verdict;
    // Hands the downloader the address, hash, version, size and signature from the verdict.
    downloader.start (v.downloadUrl, v.sha256, v.latestVersion, v.fileSize, v.signature);
}

void UpdateRequiredOverlay::primaryClicked()
{
    // Actions follow view.phase, the phase last rebuilt, so a click matches the labels on screen.
    switch (view.phase)
    {
        case 1:
            // Without a download address the offer opens the site's download page instead.
            if (state.verdict.downloadUrl.isNotEmpty())
                startDownload();
            else
                BrowserOpener::openUrl (downloadPageUrl());
            break;
        case 6:
            // Try Again does nothing without an address; Open Site covers that case.
            if (state.verdict.downloadUrl.isNotEmpty())
                startDownload();
            break;
        case 2: downloader.cancel(); break;
        case 4: downloader.launchInstaller(); break;
        case 5:
            // Continue dismisses only once the update is confirmed; dismissed makes deriveUiPhase
            // return 0 and the overlay fades out.
            if (state.installed || state.progress.mayContinue)
            {
                state.dismissed = true;
                rebuildFromState();
            }
            break;
        default: break;
    }
}

void UpdateRequiredOverlay::secondaryClicked()
{
    switch (view.phase)
    {
        // Phase 3 has a secondary Cancel only while verifying; while installing that button is
        // hidden.
        case 3: downloader.cancel(); break;
        case 6:
            BrowserOpener::openUrl (state.verdict.downloadUrl.isNotEmpty() ? state.verdict.downloadUrl : downloadPageUrl());
            break;
        // Quit hides the parent component, cancelling a running download first.
        case 1: case 2: case 4: case 5:
            if (view.phase == 2)
                downloader.cancel();
            if (auto* parent = getParentComponent())
                parent->setVisible (false);
            break;
        default: break;
    }
}

void UpdateRequiredOverlay::tertiaryClicked()
{
    // The role decides the action, since the same button reads What's new in phase 1 and Re-open
    // in phase 5.
    if (view.tertiaryRole == UpdateOverlayModel::TertiaryRole::reopen)
        downloader.launchInstaller();
    else if (view.tertiaryRole == UpdateOverlayModel::TertiaryRole::releaseNotes)
        BrowserOpener::openUrl (state.verdict.releaseNotesUrl);
}

//==============================================================================
juce::Rectangle<int> UpdateRequiredOverlay::cardBounds() const
{
    // 85% of the width and 70% of the height, capped at 460 by 360: an 800 by 600 overlay gets 460
    // by 360, a 400 by 300 one gets 340 by 210.
    const auto w = juce::jmin (getWidth() * 0.85f, 460.0f), h = juce::jmin (getHeight() * 0.7f, 360.0f);
    return getLocalBounds().toFloat().withSizeKeepingCentre (w, h).toNearestInt();
}

void UpdateRequiredOverlay::resized()
{
    // The blur is refreshed only while the overlay is meant to show.
    if (isVisible() && shownState)
        backdrop.refreshFrom (*this, 0.35f, 7.0f, false);

    const auto content = cardBounds().toFloat().reduced (contentInset);
    // The button row is the bottom 40 px of the content, less if the card is shorter; buttons are
    // 8 px shorter and sit 4 px below its top.
    const auto rowHeight = juce::jmin ((float) buttonRowHeight, content.getHeight());
    const auto row = content.withTop (content.getBottom() - rowHeight);
    const auto buttonHeight = juce::jmax (0.0f, rowHeight - 8.0f);
    const auto y = row.getY() + 4.0f;

    // Primary takes up to 160 px at the right edge, secondary up to 120 px placed 10 px to its
    // left, tertiary up to 150 px from the left edge.
    const auto primaryWidth = juce::jmin (160.0f, row.getWidth());
    primary.setBounds (juce::Rectangle<float> (row.getRight() - primaryWidth, y, primaryWidth, buttonHeight).toNearestInt());
    const auto secondaryWidth = juce::jmin (120.0f, juce::jmax (0.0f, row.getWidth() - primaryWidth - 10.0f));
    secondary.setBounds (juce::Rectangle<float> (primary.getX() - 10.0f - secondaryWidth, y, secondaryWidth, buttonHeight).toNearestInt());
    tertiary.setBounds (juce::Rectangle<float> (row.getX(), y, juce::jmin (150.0f, row.getWidth()), buttonHeight).toNearestInt());
}

void UpdateRequiredOverlay::paint (juce::Graphics& g)
{
    // A valid blurred backdrop shows the window beneath; without one a solid theme colour fills
    // the overlay.
    if (backdrop.getImage().isValid())
        g.drawImage (backdrop.getImage(), getLocalBounds().toFloat());
    else
    {
        g.setColour (themed (0xff0b1220, 0xfff0f2f5));
        g.fillAll();
    }
    // A translucent layer of the theme colour dims whichever was drawn.
    g.setColour (themed (0xcc0b1220, 0xccf0f2f5));
    g.fillAll();

    const auto card = cardBounds().toFloat();
    juce::Path cardPath;
    cardPath.addRoundedRectangle (card, 16.0f);
    juce::DropShadow (juce::Colour (0x40000000), 20, { 0, 4 }).drawForPath (g, cardPath);
    g.setColour (themed (0xff151d2e, 0xffffffff));
    g.fillPath (cardPath);
    g.setColour (themed (0xff1e2a3e, 0xffe2e8f0));
    g.strokePath (cardPath, juce::PathStrokeType (1.0f));

    auto content = card.reduced (contentInset);
    // The bottom 40 px stay clear for the buttons that resized placed there.
    content.removeFromBottom ((float) buttonRowHeight);

    if (view.stepLabel.isNotEmpty())
    {
        g.setColour (ZozereDidadi::primary);
        g.setFont (getInterFont (10.5f, 700));
        g.drawText (view.stepLabel, content.removeFromTop (18.0f), juce::Justification::centredLeft, false);
        content.removeFromTop (6.0f);
    }
    g.setColour (ZozereDidadi::textPrimary);
    g.setFont (getInterFont (22.0f, 700));
    g.drawText (view.title, content.removeFromTop (30.0f), juce::Justification::centredLeft, true);
    content.removeFromTop (8.0f);

    g.setColour (ZozereDidadi::textSecondary);
    g.setFont (getInterFont (14.0f, 400));
    // Estimates lines from the body's single-line width: a 600 px body in 404 px gives ceil(1.49)
    // + 1 = 3 lines, 57 px; the count stays within 1 to 6, the same limit passed to
    // drawFittedText.
    const auto bodyLines = juce::jlimit (1, 6, (int) std::ceil (getInterFont (14.0f, 400).getStringWidthFloat (view.body) / juce::jmax (1.0f, content.getWidth())) + 1);
    const auto bodyHeight = juce::jmin (content.getHeight(), bodyLines * 19.0f);
    g.drawFittedText (view.body, content.removeFromTop (bodyHeight).toNearestInt(), juce::Justification::topLeft, 6, 1.0f);
    content.removeFromTop (14.0f);

    paintProgressArea (g, content);
}

void UpdateRequiredOverlay::paintProgressArea (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (view.showProgressBar)
    {
        const auto track = area.removeFromTop (8.0f);
        g.setColour (themed (0xff1e2a3e, 0xffe2e8f0));
        g.fillRoundedRectangle (track, 4.0f);
        g.setColour (ZozereDidadi::primary);
        if (view.fraction >= 0.0)
        {
            g.fillRoundedRectangle (track.withWidth (track.getWidth() * (float) view.fraction), 4.0f);
        }
        else
        {
            // The sweep is read from the clock at paint time, so each timer repaint moves it.
            const auto left = (float) UpdateOverlayModel::sweepPosition (juce::Time::getMillisecondCounterHiRes() - sweepStartMs);
            // The segment is a quarter of the track wide and clipped to it, so it slides in at the
            // left and out at the right; at -0.25 it lies wholly outside and draws nothing.
            const auto segment = juce::Rectangle<float> (track.getX() + left * track.getWidth(), track.getY(), track.getWidth() * 0.25f, track.getHeight());
            g.fillRoundedRectangle (segment.getIntersection (track), 4.0f);
        }
        area.removeFromTop (8.0f);
        g.setColour (ZozereDidadi::textSecondary);
        g.setFont (getInterFont (12.0f, 500));
        g.drawText (view.progressText, area.removeFromTop (18.0f), juce::Justification::centredLeft, true);
    }
    else if (view.showSpinner)
    {
        const auto box = area.removeFromTop (32.0f).removeFromLeft (32.0f).reduced (2.0f);
        juce::Path arc;
        const auto start = juce::degreesToRadians (spinnerAngle);
        // A 270-degree arc starting at spinnerAngle, so the gap turns as timerCallback advances
        // the angle.
        arc.addCentredArc (box.getCentreX(), box.getCentreY(), box.getWidth() / 2, box.getHeight() / 2, 0.0f, start,
                           start + juce::MathConstants<float>::pi * 1.5f, true);
        g.setColour (ZozereDidadi::primary);
        g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (view.showBadge)
    {
        // A 40 px green circle with a tick, shown on the ready and finished screens.
        const auto box = area.removeFromTop (40.0f).removeFromLeft (40.0f);
        g.setColour (juce::Colour (0xff22c55e).withAlpha (0.15f));
        g.fillEllipse (box);
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 12.0f, box.getY() + 21.0f);
        tick.lineTo (box.getX() + 18.0f, box.getY() + 27.0f);
        tick.lineTo (box.getX() + 29.0f, box.getY() + 14.0f);
        g.setColour (juce::Colour (0xff22c55e));
        g.strokePath (tick, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
