#pragma once

#include "update/UpdateChecker.h"
#include "update/UpdateDownloader.h"

/** What the update overlay shows, decided without a window: the UI phase from the checker's
    verdict and the downloader's progress, and for each phase the texts, the buttons and what
    the progress area draws. The overlay component only paints this and forwards clicks.

    UI phases: 0 hidden, 1 update available, 2 downloading, 3 verifying (and installing),
    4 ready to install, 5 after install, 6 failed. Stateless; any thread. */
class UpdateOverlayModel
{
public:
    enum class TertiaryRole { none, releaseNotes, reopen };

    struct Button
    {
        juce::String text;
        bool visible = false;
        bool enabled = true;
    };

    struct View
    {
        int phase = 0;
        juce::String stepLabel, title, body;
        Button primary, secondary, tertiary;
        TertiaryRole tertiaryRole = TertiaryRole::none;
        /** 0 stopped, 33 for the spinner, 1000 to look for the installed version. */
        int timerIntervalMs = 0;
        bool showProgressBar = false, showSpinner = false, showBadge = false;
        /** Filled fraction of the bar, or negative when the total is unknown (a sweeping segment). */
        double fraction = -1.0;
        juce::String progressText;
    };

    struct State
    {
        UpdateChecker::Snapshot verdict;
        UpdateDownloader::Progress progress;
        bool installed = false;       // the new version was found on disk
        bool dismissed = false;       // the user pressed Continue
        juce::String installedVersion;
    };

    static int deriveUiPhase (const State& state);

    /** The downloader's kind when known, else the one the verdict's address names. */
    static UpdateDownloader::InstallerKind kindOf (const State& state);

    static View describe (const State& state);

    /** "0 B", "976.562 KB", "1.5 MB". */
    static juce::String formatBytes (juce::int64 bytes);

    /** Left edge, as a fraction of the bar, of the indeterminate segment (a quarter of the bar
        wide) elapsedMs into its 1500 ms sweep; it enters from the left and leaves at the right. */
    static double sweepPosition (double elapsedMs);

    /** The version the installed plug-in must reach: the one being installed, else the latest,
        else the minimum one. */
    static juce::String installTarget (const State& state);

    /** True when a version read from disk means the update is in place. */
    static bool isInPlace (const juce::String& versionOnDisk, const juce::String& target);
};
