#pragma once

#include "ui/editor/PluginEditor.h"

#include <functional>
#include <vector>

/** The attachment states of the snapshot tool: chips in each stage, the drop overlay, the
    dialogs and the picture of a mix. Files are dropped through the window's drop entry point,
    so chips are made, measured and uploaded (to the tool's local service) as in use. */
namespace SnapshotAttachments
{
    using Prepare = std::function<void (TonehavenAudioProcessorEditor&, const juce::String& chatId)>;

    struct NamedState
    {
        juce::String name;
        Prepare prepare;
    };

    /** Writes the sample pictures and the sample mix into folder and returns the states. */
    std::vector<NamedState> makeStates (const juce::File& folder);

    /** Runs the message loop until done() or the time-out. */
    void waitFor (const std::function<bool()>& done, int timeoutMs);
    /** The current conversation's first chip that is not removed, if any. */
    UploadItemComponent* firstChip (TonehavenAudioProcessorEditor& e);
    /** Shows the chip in its first moments: measuring, and the upload just begun. */
    void holdAnalysing (TonehavenAudioProcessorEditor& e, UploadItemComponent& chip);
}
