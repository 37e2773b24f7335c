#include "analysis/AudioAnalyzer.h"

#include "analysis/MeasurementPass.h"
#include "analysis/ShortReadGuardStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>

namespace Tonehaven
{
namespace
{
    constexpr int readBlockFrames = 32768;

    bool isUncompressedFormat (const juce::String& formatName)
    {
        return formatName == juce::WavAudioFormat().getFormatName()
            || formatName == juce::AiffAudioFormat().getFormatName();
    }

    bool isMp3Format (const juce::String& formatName)
    {
       #if JUCE_USE_MP3AUDIOFORMAT
        return formatName == juce::MP3AudioFormat().getFormatName();
       #else
        juce::ignoreUnused (formatName);
        return false;
       #endif
    }

    /** Frames before the trailing run of exact zeros in every channel. */
    int framesBeforeTrailingSilence (const juce::AudioBuffer<float>& buffer, int n)
    {
        for (int i = n; i > 0; --i)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                if (buffer.getSample (ch, i - 1) != 0.0f)
                    return i;
        return 0;
    }

    bool isCancelled (const std::atomic<bool>* flag)
    {
        return flag != nullptr && flag->load (std::memory_order_acquire);
    }
}

AudioMeasurements analyzeAudioFileSync (const juce::File& file,
                                        const std::atomic<bool>* cancelFlag,
                                        const AnalysisProgress& progress)
{
    if (! file.existsAsFile())
        return AudioMeasurements::failure ("file does not exist");

    auto stream = std::make_unique<ShortReadGuardStream> (file);
    if (! stream->openedOk())
        return AudioMeasurements::failure ("unable to open / decode audio file");

    auto* guard = stream.get();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return AudioMeasurements::failure ("unable to open / decode audio file");

    AudioMeasurements m;
    m.codec = reader->getFormatName();
    m.sampleRate = reader->sampleRate;
    m.bitDepth = (int) reader->bitsPerSample;
    m.channels = (int) reader->numChannels;
    const auto length = reader->lengthInSamples;

    if (m.channels <= 0 || length <= 0 || ! (m.sampleRate > 0.0))
        return AudioMeasurements::failure ("audio file has no playable samples");

    // The MP3 decoder hands out floats (it reports 32 bits, which is no property of the file)
    // and only estimates the length from the file size: read until it runs dry instead.
    const bool lengthIsEstimate = isMp3Format (m.codec);
    if (lengthIsEstimate)
        m.bitDepth = 0;

    // No MPEG audio frame holds more than 24 samples per byte; past twice that the decoder is
    // only inventing silence from a damaged stream.
    const juce::int64 frameLimit = lengthIsEstimate ? std::max (length, file.getSize() * 48) : length;

    // Only an uncompressed decoder reads exactly the bytes it announced; compressed ones read
    // ahead and meet the end of the file normally.
    const bool shortReadMeansTruncated = isUncompressedFormat (m.codec);

    juce::AudioBuffer<float> buffer (m.channels, readBlockFrames);
    MeasurementPass pass (m.sampleRate, m.channels == 1, length, readBlockFrames);
    const double secondsTotal = (double) length / m.sampleRate;

    juce::int64 position = 0;
    bool endOfStream = false;

    while (! endOfStream && position < frameLimit)
    {
        if (isCancelled (cancelFlag))
            return AudioMeasurements::failure ("cancelled");

        const int wanted = (int) std::min<juce::int64> (frameLimit - position, readBlockFrames);
        guard->clearShortRead();
        const bool ok = reader->read (buffer.getArrayOfWritePointers(), m.channels, position, wanted);

        int valid = wanted;
        if (lengthIsEstimate && ! ok)
        {
            // the decoder ran out inside this block and filled the rest with zeros
            valid = framesBeforeTrailingSilence (buffer, wanted);
            endOfStream = true;
        }
        else if (! ok || (shortReadMeansTruncated && guard->hadShortRead()))
        {
            return AudioMeasurements::failure ("read error mid-file");
        }

        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getReadPointer (m.channels > 1 ? 1 : 0);
        pass.processBlock (left, right, valid);
        position += valid;

        if (progress)
            progress ((double) position / m.sampleRate, std::max (secondsTotal, (double) position / m.sampleRate));
    }

    if (pass.getFramesProcessed() == 0)
        return AudioMeasurements::failure ("no samples processed");

    m.durationSec = (double) pass.getFramesProcessed() / m.sampleRate;
    pass.finish (m);
    m.valid = true;
    return m;
}
}
