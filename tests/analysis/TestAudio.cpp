/*
 * Builds synthetic test audio, writes it as RIFF/WAVE files, and finds and runs ffmpeg from the
 * PATH. generate fills one sample vector per channel from a callback, and noise feeds it from a
 * seeded random stream. writeWav quantises each sample the way stored does, so the channels it
 * returns equal what a reader gets back, and then hands the interleaved bytes to writeRawWav,
 * which adds the header.
 */
#include "analysis/TestAudio.h"

#include <cmath>

namespace testaudio
{
Channels generate (int numChannels, int frames, const std::function<double (int, int)>& fn)
{
    Channels c ((size_t) numChannels, std::vector<float> ((size_t) frames));
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < frames; ++i)
            c[(size_t) ch][(size_t) i] = (float) fn (ch, i);
    return c;
}

double sine (double frequency, double amplitude, double sampleRate, int frame, double phase)
{
    // The phase advances 2π·frequency/sampleRate per frame, so 441 Hz at 44100 Hz repeats every
    // 100 frames.
    return amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * frame / sampleRate + phase);
}

Channels noise (int numChannels, int frames, double amplitude, juce::int64 seed)
{
    // A fixed seed gives the same sequence on every run, so the noise is reproducible.
    juce::Random random (seed);
    // nextDouble lies in [0, 1), so the result lies in [-amplitude, amplitude).
    return generate (numChannels, frames, [&] (int, int) { return amplitude * (2.0 * random.nextDouble() - 1.0); });
}

int bitsOf (Encoding encoding)
{
    switch (encoding)
    {
        case Encoding::pcm16: return 16;
        case Encoding::pcm24: return 24;
        case Encoding::float32: return 32;
    }
    // Reached only for a value outside the three enumerators.
    return 0;
}

namespace
{
    int quantised (float x, int bits)
    {
        const double full = std::ldexp (1.0, bits - 1);
        // full is 2^(bits-1), which is 32768 for 16 bits; 1.0 scales to 32768 and is clamped to
        // 32767, while -1.0 stays at -32768.
        return (int) juce::jlimit (-full, full - 1.0, std::round ((double) x * full));
    }
}

float stored (float x, Encoding encoding)
{
    if (encoding == Encoding::float32)
        return x;
    const int bits = bitsOf (encoding);
    // Divides the integer back by 2^(bits-1), so at 16 bits 0.5 gives 16384 and returns 0.5, and
    // 1.0 returns 32767/32768.
    return (float) std::ldexp ((double) quantised (x, bits), 1 - bits);
}

void writeRawWav (const juce::File& file, int formatTag, int numChannels, int sampleRate, int bits,
                  const juce::MemoryBlock& sampleData)
{
    // Bytes per frame: 24-bit stereo gives 6.
    const int blockAlign = numChannels * bits / 8;
    const auto dataBytes = (int) sampleData.getSize();

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts everything after this field: 36 header bytes from "WAVE" through the
    // data size, plus the samples.
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) numChannels);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    out << sampleData;

    file.replaceWithData (out.getData(), out.getDataSize());
}

Channels writeWav (const juce::File& file, const Channels& channels, double sampleRate, Encoding encoding)
{
    const int numChannels = (int) channels.size();
    const int frames = channels.empty() ? 0 : (int) channels[0].size();
    const int bits = bitsOf (encoding);
    const int bytesPerSample = bits / 8;

    juce::MemoryOutputStream out;
    Channels result = channels;
    // Frames form the outer loop, so the channels are interleaved in each frame as WAV requires.
    for (int i = 0; i < frames; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = channels[(size_t) ch][(size_t) i];
            result[(size_t) ch][(size_t) i] = stored (x, encoding);
            if (encoding == Encoding::float32)
            {
                out.writeFloat (x);
                continue;
            }
            const int v = quantised (x, bits);
            // Writes the lowest bytesPerSample bytes of the two's-complement value, low byte
            // first; -1 at 24 bits gives ff ff ff.
            for (int b = 0; b < bytesPerSample; ++b)
                out.writeByte ((char) ((v >> (8 * b)) & 0xff));
        }
    }

    // Format tag 3 is IEEE float and 1 is integer PCM.
    writeRawWav (file, encoding == Encoding::float32 ? 3 : 1, numChannels, (int) sampleRate, bits, out.getMemoryBlock());
    return result;
}

juce::File findFfmpeg()
{
    // PATH is split on colons and searched in order; the first directory holding an ffmpeg file
    // wins.
    for (auto dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        auto f = juce::File (dir).getChildFile ("ffmpeg");
        if (f.existsAsFile())
            return f;
    }
    return {};
}

bool runFfmpeg (const juce::StringArray& args)
{
    juce::StringArray command { findFfmpeg().getFullPathName(), "-hide_banner", "-loglevel", "error", "-y" };
    command.addArray (args);
    juce::ChildProcess p;
    // Success needs the process to start, to finish within 60 seconds and to exit with code 0; a
    // timeout counts as failure.
    return p.start (command) && p.waitForProcessToFinish (60000) && p.getExitCode() == 0;
}
}
