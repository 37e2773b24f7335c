#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** How a finished capture becomes a file the attachment path can take. Any thread. */
namespace CaptureFile
{
    /** Below this peak (-90 dBFS) a capture counts as silence. */
    constexpr float silenceThreshold = 3.1623e-5f;

    bool isSilent (const juce::AudioBuffer<float>& recording);

    /** Writes the recording as a stereo WAV of 32-bit floats, so every sample is kept exactly,
        through a temporary file renamed into place. False, with the reason, when it fails. */
    bool writeWav (const juce::AudioBuffer<float>& recording, double sampleRate, const juce::File& target, juce::String& error);

    /** "Listen 2026-12-13 14.05.31.wav" in folder, unique. */
    juce::File nameFor (const juce::File& folder, juce::Time when);
}
