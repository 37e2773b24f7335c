#pragma once

#include "ui/editor/PluginEditor.h"

#include <functional>
#include <vector>

/** The sign-in states of the snapshot tool: the overlay's welcome, waiting (with and without a
    browser), failed and success cards, and the profile area after a real sign-in against the
    tool's local service (name and avatar from the service). Each state drops the development key
    the tool otherwise runs on and signs out first. */
namespace SnapshotSignIn
{
    using Prepare = std::function<void (TonehavenAudioProcessorEditor&, const juce::String& chatId)>;

    struct NamedState
    {
        juce::String name;
        Prepare prepare;
    };

    std::vector<NamedState> makeStates();

    /** Removes the session files a state left behind, so the next state starts signed out. */
    void clearSession();
}
