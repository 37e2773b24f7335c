#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace testaudio
{
    enum class Encoding { pcm16, pcm24, float32 };

    /** One vector of samples per channel. */
    using Channels = std::vector<std::vector<float>>;

    /** Builds numChannels x frames samples from fn (channel, frame). */
    Channels generate (int numChannels, int frames, const std::function<double (int, int)>& fn);

    /** A sine of the given peak amplitude; phase in radians. */
    double sine (double frequency, double amplitude, double sampleRate, int frame, double phase = 0.0);

    /** Deterministic white noise in [-amplitude, amplitude]. */
    Channels noise (int numChannels, int frames, double amplitude, juce::int64 seed);

    /** The value a WAV reader returns for x stored with this encoding. */
    float stored (float x, Encoding encoding);

    /** Writes a plain RIFF/WAVE file (integer PCM or IEEE float) and returns the samples as they
        will be read back. */
    Channels writeWav (const juce::File& file, const Channels& channels, double sampleRate, Encoding encoding);

    int bitsOf (Encoding encoding);

    /** Writes a RIFF/WAVE file with a plain 16-byte fmt chunk and the given sample bytes, for
        layouts writeWav does not produce. */
    void writeRawWav (const juce::File& file, int formatTag, int numChannels, int sampleRate, int bits,
                      const juce::MemoryBlock& sampleData);

    /** The ffmpeg on the PATH, or a non-existent file when there is none. */
    juce::File findFfmpeg();

    /** Runs ffmpeg quietly with these arguments (overwriting outputs); true when it succeeded. */
    bool runFfmpeg (const juce::StringArray& args);
}
