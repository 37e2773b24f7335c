/*
 * Turns the checker's verdict and the downloader's progress into everything the update overlay
 * draws. deriveUiPhase picks the UI phase first, and describe switches on it to fill a View with
 * texts, buttons and progress settings; kindOf, formatBytes and installTarget feed those texts.
 * sweepPosition and isInPlace are called by the overlay while it animates and polls. Every
 * function reads only its arguments, so the same State always yields the same View.
 */
#include "update/UpdateOverlayModel.h"

#include "update/InstalledPluginVersion.h"

#include <cmath>

namespace
{
    // Appended to both post-install bodies in phase 5.
    constexpr const char* restartHint = "Restart your DAW to load the new version.";

    // Builds a visible button. Buttons a phase leaves untouched keep View's defaults and stay
    // hidden; passing false gives the greyed-out busy buttons such as "Installing...".
    UpdateOverlayModel::Button shown (const juce::String& text, bool enabled = true)
    {
        return { text, true, enabled };
    }
}

// Order matters: dismissal wins over everything, then downloader phase 4 shows the after-install
// screen whatever the verdict says, and only after that does the verdict gate the rest.
int UpdateOverlayModel::deriveUiPhase (const State& s)
{
    if (s.dismissed)
        return 0;
    if (s.progress.phase == 4)
        return 5;
    // Any verdict status other than 3 hides the overlay.
    if (s.verdict.status != 3)
        return 0;
    // Downloader phases 1, 2, 3 and 5 map to UI phases 2, 3, 3 or 4, and 6; any other value shows
    // the offer (phase 1).
    switch (s.progress.phase)
    {
        case 1: return 2;
        case 2: return 3;
        // Downloader phase 3 is shared: while installing it keeps the spinner of UI phase 3,
        // otherwise it is ready to install.
        case 3: return s.progress.installing ? 3 : 4;
        case 5: return 6;
        default: return 1;
    }
}

UpdateDownloader::InstallerKind UpdateOverlayModel::kindOf (const State& s)
{
    // A kind the downloader has already settled takes precedence over the one guessed from the
    // address.
    if (s.progress.kind != UpdateDownloader::InstallerKind::Unknown)
        return s.progress.kind;
    return UpdateDownloader::kindFromUrl (s.verdict.downloadUrl);
}

juce::String UpdateOverlayModel::formatBytes (juce::int64 n)
{
    // Zero and negative counts both print "0 B".
    if (n <= 0)
        return "0 B";
    // From 1 MiB up, one decimal: 1572864 bytes gives "1.5 MB", 2097152 gives "2.0 MB".
    if (n >= 1048576)
        return juce::String ((double) n / 1048576.0, 1) + " MB";
    // General notation with six significant digits, as printf's %g writes it.
    char text[32];
    // Everything below 1 MiB is shown in KB, even a few bytes: 512 bytes gives "0.5 KB", 524288
    // gives "512 KB".
    std::snprintf (text, sizeof (text), "%g", (double) n / 1024.0);
    return juce::String (text) + " KB";
}

double UpdateOverlayModel::sweepPosition (double elapsedMs)
{
    // Negative times are clamped to 0, then the position repeats every 1500 ms.
    const auto cycle = std::fmod (juce::jmax (0.0, elapsedMs), 1500.0) / 1500.0;
    // Maps the cycle onto -0.25 to 1.0, so the quarter-wide segment starts fully off the left edge
    // and ends at the right one: 0 ms gives -0.25, 750 ms gives 0.375.
    return -0.25 + cycle * 1.25;
}

juce::String UpdateOverlayModel::installTarget (const State& s)
{
    // The version being downloaded comes first; an empty result makes isInPlace accept any version
    // found.
    if (s.progress.version.isNotEmpty())
        return s.progress.version;
    if (s.verdict.latestVersion.isNotEmpty())
        return s.verdict.latestVersion;
    return s.verdict.minimumVersion;
}

bool UpdateOverlayModel::isInPlace (const juce::String& versionOnDisk, const juce::String& target)
{
    // An empty read is never in place; with no target any readable version counts, otherwise it
    // must compare at least equal to the target.
    return versionOnDisk.isNotEmpty() && (target.isEmpty() || InstalledPluginVersion::compare (versionOnDisk, target) >= 0);
}

UpdateOverlayModel::View UpdateOverlayModel::describe (const State& s)
{
    View v;
    // The phase alone picks the branch below; phase 0 falls to default and returns an empty View
    // with every button hidden.
    v.phase = deriveUiPhase (s);
    const bool diskImage = kindOf (s) == UpdateDownloader::InstallerKind::Dmg;
    const auto& p = s.progress;

    switch (v.phase)
    {
        case 1:
        {
            v.title = "Update Available";
            const auto version = s.verdict.latestVersion.isNotEmpty() ? s.verdict.latestVersion : juce::String ("the latest version");
            // A message from the verdict replaces both built-in bodies.
            if (s.verdict.message.isNotEmpty())
                v.body = s.verdict.message;
            else if (diskImage)
                v.body = "Tonehaven " + version + " is ready. You'll drag the plug-ins into your Plug-Ins folders, which needs your Mac password.";
            else
                v.body = "Tonehaven " + version + " is ready. Installing takes a few seconds and replaces the plug-in in your VST3 folder.";
            v.primary = shown ("Update Now");
            v.secondary = shown ("Quit");
            // What's new appears only when the verdict carries a release-notes address.
            if (s.verdict.releaseNotesUrl.isNotEmpty())
            {
                v.tertiary = shown ("What's new");
                v.tertiaryRole = TertiaryRole::releaseNotes;
            }
            break;
        }
        case 2:
            v.stepLabel = "STEP 1 OF 3   DOWNLOAD";
            v.title = "Downloading";
            v.body = "Fetching the update from our servers.";
            v.primary = shown ("Cancel");
            v.secondary = shown ("Quit");
            v.showProgressBar = true;
            // Clamped to 0..1, or -1 when the total is unknown so the bar sweeps instead; 524288
            // of 2097152 bytes gives 0.25 and "512 KB / 2.0 MB".
            v.fraction = p.totalBytes > 0 ? juce::jlimit (0.0, 1.0, (double) p.bytesDone / (double) p.totalBytes) : -1.0;
            v.progressText = p.totalBytes > 0 ? formatBytes (p.bytesDone) + " / " + formatBytes (p.totalBytes)
                                               : formatBytes (p.bytesDone) + " downloaded";
            break;
        case 3:
            // Verifying can still be cancelled; installing offers no secondary button.
            if (p.installing)
            {
                v.stepLabel = "STEP 2 OF 3   INSTALL";
                v.title = "Installing";
                v.body = "Putting the new version in place.";
                v.primary = shown ("Installing...", false);
            }
            else
            {
                v.stepLabel = "STEP 1 OF 3   DOWNLOAD";
                v.title = "Verifying";
                v.body = "Checking the download before install.";
                v.primary = shown ("Verifying...", false);
                v.secondary = shown ("Cancel");
            }
            v.showSpinner = true;
            // About 30 frames a second for the spinner; the overlay uses this as its timer
            // interval.
            v.timerIntervalMs = 33;
            break;
        case 4:
            v.stepLabel = diskImage ? "STEP 2 OF 3   OPEN IMAGE" : "STEP 2 OF 3   INSTALL";
            v.title = diskImage ? "Ready to open" : "Ready to install";
            v.body = diskImage ? "Click Open Image, then drag each Tonehaven plug-in onto the folder shown beneath it. Your Mac will ask for your password."
                               : "Click Install Now to put the new version in place. Your DAW can stay open.";
            v.primary = shown (diskImage ? "Open Image" : "Install Now");
            v.secondary = shown ("Quit");
            v.showBadge = true;
            break;
        case 5:
            v.stepLabel = diskImage ? "STEP 3 OF 3   DRAG AND DROP" : "STEP 3 OF 3   FINISH";
            v.secondary = shown ("Quit");
            // Three outcomes in priority order: the new version was found on disk, the downloader
            // allows continuing, or the screen waits and has the overlay poll once a second.
            if (s.installed)
            {
                v.title = "Update installed";
                // Prefers the version read from disk over the one downloaded.
                v.body = "Tonehaven " + (s.installedVersion.isNotEmpty() ? s.installedVersion : p.version)
                         + " is in place. Click Continue to keep working. " + restartHint;
                v.primary = shown ("Continue");
                v.showBadge = true;
            }
            else if (p.mayContinue)
            {
                v.title = "Almost done";
                v.body = juce::String ("The new version is in place. Click Continue to keep using Tonehaven. ") + restartHint;
                v.primary = shown ("Continue");
                v.showBadge = true;
            }
            else
            {
                v.title = diskImage ? "Finish the drag and drop" : "Finish the install";
                v.body = diskImage ? "In the Tonehaven window that just opened, drag each plug-in onto the folder beneath it. This screen unlocks by itself once the new version is in place."
                                   : "Checking that the new version is in place. This screen unlocks by itself once it is.";
                v.primary = shown ("Waiting...", false);
                v.tertiary = shown (diskImage ? "Re-open image" : "Re-open installer");
                v.tertiaryRole = TertiaryRole::reopen;
                v.timerIntervalMs = 1000;
            }
            break;
        case 6:
            v.title = "Update failed";
            // The downloader's error text when present, else a generic line.
            v.body = p.errorText.isNotEmpty() ? p.errorText : juce::String ("Something went wrong. Try again, or download from our site.");
            v.primary = shown ("Try Again");
            v.secondary = shown ("Open Site");
            break;
        default:
            break;
    }
    return v;
}
