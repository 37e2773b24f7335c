#pragma once

#include "ui/editor/PluginEditor.h"

#include <functional>
#include <vector>

/** The update overlay's states for the snapshot tool: each UI phase, shown over the window. */
namespace SnapshotUpdates
{
    using Prepare = std::function<void (TonehavenAudioProcessorEditor&, const juce::String& chatId)>;

    struct NamedState
    {
        juce::String name;
        Prepare prepare;
    };

    std::vector<NamedState> makeStates();

    /** Drops the overlay the last state put over its window. */
    void release();
}
