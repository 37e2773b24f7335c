/*
 * Produces the update overlay's snapshot states. Each one is a Prepare that switches the editor to
 * the given conversation and lays a fresh UpdateRequiredOverlay over it with a hand-built state.
 * Every state starts from the same required-update verdict, parsed from fixed JSON, and
 * withProgress adds the phase, byte counts, version and installer kind. The file-level preview
 * pointer holds the latest overlay, so each prepare replaces the previous one and release drops
 * the last.
 */
#include "SnapshotUpdates.h"

#include "update/UpdateRequiredOverlay.h"

#include <memory>

namespace
{
    // Resetting or reassigning it destroys the overlay, and a JUCE component removes itself from
    // its parent window when destroyed.
    std::unique_ptr<UpdateRequiredOverlay> preview;

    UpdateOverlayModel::State required()
    {
        UpdateOverlayModel::State s;
        s.verdict = UpdateChecker::parseVerdict ("{\"status\": \"update_required\", \"latest_version\": \"1.1.0\", \"minimum_version\": \"1.1.0\","
                                                 " \"download_url\": \"https://downloads.example/Tonehaven-1.1.0-linux.tar.gz\","
                                                 " \"release_notes_url\": \"https://example.com/releases/1.1.0\"}", UpdateChecker::buildVersion);
        return s;
    }

    UpdateOverlayModel::State withProgress (int phase, juce::int64 done, juce::int64 total)
    {
        auto s = required();
        s.progress.phase = phase;
        s.progress.bytesDone = done;
        s.progress.totalBytes = total;
        s.progress.version = "1.1.0";
        s.progress.kind = UpdateDownloader::InstallerKind::TarGz;
        return s;
    }

    SnapshotUpdates::Prepare show (UpdateOverlayModel::State state)
    {
        return [state] (TonehavenAudioProcessorEditor& editor, const juce::String& chatId)
        {
            editor.switchToConversation (chatId);
            // An overlay of its own, fed the state directly rather than by a real download, with
            // a checker and downloader nobody else changes meanwhile.
            static UpdateChecker quietChecker;
            // These are function statics: they are made on the first prepare and shared by every
            // later overlay, with the downloader bound to that checker.
            static UpdateDownloader quietDownloader (quietChecker);
            preview = std::make_unique<UpdateRequiredOverlay> (quietChecker, quietDownloader);
            editor.addChildComponent (*preview);
            preview->setBounds (editor.getLocalBounds());
            // The installed version always reads as empty, so the pictures do not depend on what
            // is on the machine.
            preview->setInstalledVersionReader ([] { return juce::String(); });
            preview->setStateForPreview (state);
        };
    }
}

namespace SnapshotUpdates
{
    std::vector<NamedState> makeStates()
    {
        auto failed = withProgress (5, 0, 0);
        failed.progress.errorText = "The download was interrupted. Please check your connection and try again.";
        auto installed = withProgress (4, 0, 0);
        installed.installed = true;
        installed.installedVersion = "1.1.0";

        return {
            { "available", show (required()) },
            { "downloading", show (withProgress (1, 12 * 1048576 + 300000, 31 * 1048576)) },
            { "downloading-unknown-size", show (withProgress (1, 1000000, 0)) },
            { "verifying", show (withProgress (2, 31 * 1048576, 31 * 1048576)) },
            { "ready", show (withProgress (3, 31 * 1048576, 31 * 1048576)) },
            { "waiting", show (withProgress (4, 0, 0)) },
            { "installed", show (installed) },
            { "failed", show (failed) },
        };
    }

    void release()
    {
        preview.reset();
    }
}
