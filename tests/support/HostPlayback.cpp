/*
 * Audio helpers for tests that run sound through a processor the way a host does. They make seeded
 * stereo noise, play a buffer through a processor in blocks of uneven size while checking that
 * every block comes back unchanged, and compare a WAV file with a buffer bit for bit.
 */
#include "support/HostPlayback.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace testsupport
{
    juce::AudioBuffer<float> noise (int frames, int seed, float amplitude)
    {
        // Seeding the generator makes the same seed give the same samples; nextFloat in [0, 1)
        // maps to [-1, 1) before scaling.
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
        return buffer;
    }

    bool playInHostBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& played)
    {
        juce::MidiBuffer midi;
        // Block sizes cycle through these seven, and the last block is cut to what is left. For
        // example, 1000 samples play as 512, 128 and then 360.
        const int sizes[] = { 512, 128, 441, 1, 512, 64, 300 };
        bool untouched = true;
        for (int at = 0, k = 0; at < played.getNumSamples();)
        {
            const int n = juce::jmin (sizes[k++ % 7], played.getNumSamples() - at);
            // Each block is a copy, so the processor's writes never reach the played buffer, which
            // must still hold the original samples for the comparison.
            juce::AudioBuffer<float> block (2, n);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, played, ch, at, n);
            processor.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                untouched = untouched && std::memcmp (block.getReadPointer (ch), played.getReadPointer (ch, at), (size_t) n * sizeof (float)) == 0;
            at += n;
        }
        return untouched;
    }

    bool wavHoldsExactly (const juce::File& wav, const juce::AudioBuffer<float>& expected)
    {
        juce::WavAudioFormat format;
        // Passing true hands the stream to the reader; it is deleted even when opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
        // A wrong length or a channel count other than two fails before anything is read.
        if (reader == nullptr || reader->lengthInSamples != (juce::int64) expected.getNumSamples() || reader->numChannels != 2)
            return false;
        juce::AudioBuffer<float> back (2, expected.getNumSamples());
        reader->read (&back, 0, expected.getNumSamples(), 0, true, true);
        for (int ch = 0; ch < 2; ++ch)
            if (std::memcmp (back.getReadPointer (ch), expected.getReadPointer (ch), (size_t) expected.getNumSamples() * sizeof (float)) != 0)
                return false;
        return true;
    }
}
