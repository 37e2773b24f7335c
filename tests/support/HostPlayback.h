#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testsupport
{
    /** Stereo white noise in ±amplitude, the same for the same seed. */
    juce::AudioBuffer<float> noise (int frames, int seed, float amplitude);

    /** Plays the buffer through the processor as a host does, in blocks of the odd sizes hosts
        use; false when a block did not come back untouched. */
    bool playInHostBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& played);

    /** True when the WAV file holds exactly the buffer's samples (same length, bit for bit). */
    bool wavHoldsExactly (const juce::File& wav, const juce::AudioBuffer<float>& expected);
}
