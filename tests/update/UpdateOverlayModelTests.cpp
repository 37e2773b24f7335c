/*
 * Table tests for UpdateOverlayModel's pure functions, each fed from a State built by stateWith.
 * deriveUiPhase folds the checker's status, the download phase and the installing and dismissed
 * flags into one UI phase. describe turns a State into a step label, title, body, button texts and
 * states, progress values and a timer interval. formatBytes, sweepPosition, isInPlace,
 * installTarget and kindOf are checked on their own with worked values.
 */
#include "update/UpdateOverlayModel.h"

#include <gtest/gtest.h>

namespace
{
    using Kind = UpdateDownloader::InstallerKind;

    UpdateOverlayModel::State stateWith (int status, int downloadPhase, const char* url = "https://x/Tonehaven-1.1.0-linux.tar.gz")
    {
        UpdateOverlayModel::State s;
        s.verdict.status = status;
        s.verdict.latestVersion = "1.1.0";
        s.verdict.downloadUrl = url;
        s.progress.phase = downloadPhase;
        // progress.version is set only once a download phase has begun, so at phase 0
        // installTarget falls back on the verdict.
        s.progress.version = downloadPhase > 0 ? "1.1.0" : "";
        return s;
    }
}

TEST (UpdateOverlayModel, DerivesOnePhaseFromVerdictAndDownload)
{
    struct Case { int status; int download; bool installing; bool dismissed; int phase; };
    // As the table reads, below status 3 the phase is 0 unless the download reached 4. With status
    // 3, download phases 0, 1, 2, 3 and 5 give UI phases 1, 2, 3, 4 and 6. Installing holds phase
    // 3 back from 4, and dismissed gives 0.
    const Case cases[] = {
        { 0, 0, false, false, 0 }, { 1, 0, false, false, 0 }, { 2, 0, false, false, 0 }, { 2, 1, false, false, 0 },
        { 3, 0, false, false, 1 }, { 3, 1, false, false, 2 }, { 3, 2, false, false, 3 }, { 3, 3, false, false, 4 },
        { 3, 3, true, false, 3 },  { 3, 5, false, false, 6 },
        // Installed: shown whatever the checker says now, until dismissed.
        { 1, 4, false, false, 5 }, { 0, 4, false, false, 5 }, { 3, 4, false, true, 0 }, { 3, 0, false, true, 0 },
    };
    for (auto& c : cases)
    {
        auto s = stateWith (c.status, c.download);
        s.progress.installing = c.installing;
        s.dismissed = c.dismissed;
        EXPECT_EQ (UpdateOverlayModel::deriveUiPhase (s), c.phase) << c.status << "/" << c.download << "/" << c.installing << "/" << c.dismissed;
    }
}

TEST (UpdateOverlayModel, FormatsBytesAndSweeps)
{
    struct Case { juce::int64 bytes; const char* text; };
    // Under 1048576 bytes the value shows in KB as bytes/1024 with at most six significant digits,
    // so 1000 gives 0.9765625 cut to 0.976562, and 1048575 rounds to 1024 KB. From 1048576 on it
    // shows in MB with one decimal, and negatives clamp to 0 B.
    const Case cases[] = {
        { 0, "0 B" }, { -5, "0 B" }, { 512, "0.5 KB" }, { 1000, "0.976562 KB" }, { 1000000, "976.562 KB" },
        { 1048575, "1024 KB" }, { 1048576, "1.0 MB" }, { 1572864, "1.5 MB" }, { 32505856, "31.0 MB" },
    };
    for (auto& c : cases)
        EXPECT_EQ (UpdateOverlayModel::formatBytes (c.bytes), c.text) << c.bytes;

    // A quarter-wide segment crosses the bar every 1500 ms.
    EXPECT_DOUBLE_EQ (UpdateOverlayModel::sweepPosition (0), -0.25);
    // The position rises linearly from -0.25 by 1.25 every 1500 ms and then wraps, so 750 ms gives
    // -0.25 + 0.625 = 0.375.
    EXPECT_DOUBLE_EQ (UpdateOverlayModel::sweepPosition (750), 0.375);
    EXPECT_DOUBLE_EQ (UpdateOverlayModel::sweepPosition (1500), -0.25);
    EXPECT_DOUBLE_EQ (UpdateOverlayModel::sweepPosition (2250), 0.375);
}

TEST (UpdateOverlayModel, TextsAndButtonsFollowThePhase)
{
    struct Case
    {
        UpdateOverlayModel::State state;
        const char* step;
        const char* title;
        const char* primary;
        bool primaryEnabled;
        const char* secondary;
        const char* tertiary;
        int timer;
    };
    auto verifying = stateWith (3, 2);
    auto failed = stateWith (3, 5);
    auto withNotes = stateWith (3, 0);
    withNotes.verdict.releaseNotesUrl = "https://x/notes";
    auto installed = stateWith (3, 4);
    installed.installed = true;
    installed.installedVersion = "1.1.2";
    auto mayContinue = stateWith (3, 4);
    mayContinue.progress.mayContinue = true;
    auto installing = stateWith (3, 3);
    installing.progress.installing = true;

    // The table's timer is 33 while verifying or installing, 1000 while waiting on the finish
    // step, and 0 elsewhere.
    const Case cases[] = {
        { stateWith (3, 0), "", "Update Available", "Update Now", true, "Quit", "", 0 },
        { withNotes, "", "Update Available", "Update Now", true, "Quit", "What's new", 0 },
        { stateWith (3, 1), "STEP 1 OF 3   DOWNLOAD", "Downloading", "Cancel", true, "Quit", "", 0 },
        { verifying, "STEP 1 OF 3   DOWNLOAD", "Verifying", "Verifying...", false, "Cancel", "", 33 },
        { installing, "STEP 2 OF 3   INSTALL", "Installing", "Installing...", false, "", "", 33 },
        { stateWith (3, 3), "STEP 2 OF 3   INSTALL", "Ready to install", "Install Now", true, "Quit", "", 0 },
        { stateWith (3, 4), "STEP 3 OF 3   FINISH", "Finish the install", "Waiting...", false, "Quit", "Re-open installer", 1000 },
        { installed, "STEP 3 OF 3   FINISH", "Update installed", "Continue", true, "Quit", "", 0 },
        { mayContinue, "STEP 3 OF 3   FINISH", "Almost done", "Continue", true, "Quit", "", 0 },
        { failed, "", "Update failed", "Try Again", true, "Open Site", "", 0 },
        // A disk image keeps its own wording throughout.
        { stateWith (3, 3, "https://x/T.dmg"), "STEP 2 OF 3   OPEN IMAGE", "Ready to open", "Open Image", true, "Quit", "", 0 },
        { stateWith (3, 4, "https://x/T.dmg"), "STEP 3 OF 3   DRAG AND DROP", "Finish the drag and drop", "Waiting...", false, "Quit", "Re-open image", 1000 },
    };
    for (auto& c : cases)
    {
        const auto v = UpdateOverlayModel::describe (c.state);
        SCOPED_TRACE (c.title);
        EXPECT_EQ (v.stepLabel, c.step);
        EXPECT_EQ (v.title, c.title);
        EXPECT_EQ (v.primary.text, c.primary);
        EXPECT_EQ (v.primary.enabled, c.primaryEnabled);
        // A hidden button compares as an empty string, so an empty entry in the table means that
        // button is not visible.
        EXPECT_EQ (v.secondary.visible ? v.secondary.text : juce::String(), c.secondary);
        EXPECT_EQ (v.tertiary.visible ? v.tertiary.text : juce::String(), c.tertiary);
        EXPECT_EQ (v.timerIntervalMs, c.timer);
    }

    EXPECT_EQ (UpdateOverlayModel::describe (installed).body,
               "Tonehaven 1.1.2 is in place. Click Continue to keep working. Restart your DAW to load the new version.");
    EXPECT_EQ (UpdateOverlayModel::describe (failed).body, "Something went wrong. Try again, or download from our site.");
    // A non-empty errorText replaces the generic failure wording outright.
    failed.progress.errorText = "Couldn't reach the download server. Check your internet connection and try again.";
    EXPECT_EQ (UpdateOverlayModel::describe (failed).body, failed.progress.errorText);

    auto available = stateWith (3, 0);
    available.verdict.latestVersion = "";
    // With no latest version, the body falls back to wording without a number. A verdict message
    // then replaces the whole body.
    EXPECT_TRUE (UpdateOverlayModel::describe (available).body.startsWith ("Tonehaven the latest version is ready."));
    available.verdict.message = "Version 2 fixes the meters.";
    EXPECT_EQ (UpdateOverlayModel::describe (available).body, "Version 2 fixes the meters.");
}

TEST (UpdateOverlayModel, TheProgressAreaShowsBytesOrASweep)
{
    auto s = stateWith (3, 1);
    s.progress.bytesDone = 13 * 1048576;
    s.progress.totalBytes = 52 * 1048576;
    auto v = UpdateOverlayModel::describe (s);
    EXPECT_TRUE (v.showProgressBar);
    // 13 MiB of 52 MiB gives 13/52 = 0.25, and both counts print in MB because each reaches
    // 1048576.
    EXPECT_DOUBLE_EQ (v.fraction, 0.25);
    EXPECT_EQ (v.progressText, "13.0 MB / 52.0 MB");

    s.progress.totalBytes = 0;
    s.progress.bytesDone = 1000000;
    v = UpdateOverlayModel::describe (s);
    // With no total the fraction goes negative, which selects the sweep, and the text reports only
    // the bytes so far.
    EXPECT_LT (v.fraction, 0.0);
    EXPECT_EQ (v.progressText, "976.562 KB downloaded");

    s.progress.totalBytes = 10;
    s.progress.bytesDone = 20;
    // 20 bytes done of 10 clamps to 1.0 rather than giving 2.0.
    EXPECT_DOUBLE_EQ (UpdateOverlayModel::describe (s).fraction, 1.0);
}

TEST (UpdateOverlayModel, TheInstalledVersionMustReachTheTarget)
{
    struct Case { const char* onDisk; const char* target; bool inPlace; };
    // isInPlace holds when the disk version is at least the target. An empty target passes, an
    // empty disk version fails, and "1.1" counts as equal to "1.1.0".
    const Case cases[] = {
        { "1.1.0", "1.1.0", true }, { "1.2.0", "1.1.0", true }, { "1.0.9", "1.1.0", false },
        { "", "1.1.0", false },     { "1.0.0", "", true },      { "1.1", "1.1.0", true },
    };
    for (auto& c : cases)
        EXPECT_EQ (UpdateOverlayModel::isInPlace (c.onDisk, c.target), c.inPlace) << c.onDisk << " vs " << c.target;

    auto s = stateWith (3, 0);
    s.verdict.minimumVersion = "1.0.5";
    // installTarget takes progress.version first, then verdict.latestVersion, then
    // verdict.minimumVersion, as the three steps below show.
    EXPECT_EQ (UpdateOverlayModel::installTarget (s), "1.1.0");
    s.progress.version = "1.1.1";
    EXPECT_EQ (UpdateOverlayModel::installTarget (s), "1.1.1");
    s.progress.version = "";
    s.verdict.latestVersion = "";
    EXPECT_EQ (UpdateOverlayModel::installTarget (s), "1.0.5");
    // A .tar.gz URL with no kind set in progress gives TarGz, and setting progress.kind to Dmg
    // takes precedence.
    EXPECT_EQ (UpdateOverlayModel::kindOf (s), Kind::TarGz);
    s.progress.kind = Kind::Dmg;
    EXPECT_EQ (UpdateOverlayModel::kindOf (s), Kind::Dmg);
}
