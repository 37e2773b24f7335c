#pragma once

#include "ui/look/CachedBlurredBackdrop.h"
#include "ui/look/Fade.h"
#include "update/UpdateOverlayModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>


/** Covers the window while the service requires a newer build, and walks the user through
    download, install and finish. What it shows is decided by UpdateOverlayModel from the
    checker's verdict and the downloader's progress; this component paints it, forwards the
    clicks and, after the install, looks on disk for the new version to unlock itself.

    Threading: message thread only; the listeners are called there. */
class UpdateRequiredOverlay final : public juce::Component,
                                    private UpdateChecker::Listener,
                                    private UpdateDownloader::Listener,
                                    private juce::Timer
{
public:
    /** With the process-wide checker and downloader. */
    UpdateRequiredOverlay();
    UpdateRequiredOverlay (UpdateChecker& checker, UpdateDownloader& downloader);
    ~UpdateRequiredOverlay() override;

    /** Reads the version of the installed plug-in (by default the bundle in ~/.vst3). */
    void setInstalledVersionReader (std::function<juce::String()> reader);

    const UpdateOverlayModel::View& getView() const noexcept { return view; }
    juce::TextButton& getPrimaryButton() noexcept   { return primary; }
    juce::TextButton& getSecondaryButton() noexcept { return secondary; }
    juce::TextButton& getTertiaryButton() noexcept  { return tertiary; }
    int getTimerInterval() const noexcept { return timerIntervalMs; }

    /** Rebuilds from the current state without fading. */
    void showImmediately();

    /** Shows a given state at once, whatever the checker and downloader say until their next
        change (the snapshot tool's pictures). */
    void setStateForPreview (const UpdateOverlayModel::State& previewState);

    /** The site's download page, opened when there is no download address. */
    static juce::String downloadPageUrl();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void updateStateChanged (const UpdateChecker::Snapshot& snapshot) override;
    void downloadProgressChanged (const UpdateDownloader::Progress& progress) override;
    void timerCallback() override;

    void rebuildFromState();
    void pollForInstalledVersion();
    void primaryClicked();
    void secondaryClicked();
    void tertiaryClicked();
    void startDownload();
    void applyButton (juce::TextButton& button, const UpdateOverlayModel::Button& spec);
    juce::Rectangle<int> cardBounds() const;
    void paintProgressArea (juce::Graphics& g, juce::Rectangle<float> area);

    UpdateChecker& checker;
    UpdateDownloader& downloader;
    UpdateOverlayModel::State state;
    UpdateOverlayModel::View view;
    std::function<juce::String()> readInstalledVersion;

    float spinnerAngle = 0.0f;
    int timerIntervalMs = 0;
    double sweepStartMs = 0.0;
    bool shownState = false;
    std::unique_ptr<fade::Animator> fadeAnimator;
    CachedBlurredBackdrop backdrop;
    juce::TextButton primary, secondary, tertiary { "What's new" };

    JUCE_DECLARE_NON_COPYABLE (UpdateRequiredOverlay)
};
