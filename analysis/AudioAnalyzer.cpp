/*
 * Decodes the file block by block into one reused buffer and feeds each block to a
 * MeasurementPass, which writes its figures into the record at finish. The decoder's format facts
 * are copied into the record first. Cancellation is checked before every read, progress is
 * reported after every block, and any failure returns a fresh failure record.
 */
#include "analysis/AudioAnalyzer.h"

#include "analysis/AudioFileDecoder.h"
#include "analysis/MeasurementPass.h"

#include <algorithm>

namespace Tonehaven
{
namespace
{
    constexpr int readBlockFrames = 32768;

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

    AudioFileDecoder decoder (file);
    if (decoder.getError().isNotEmpty())
        return AudioMeasurements::failure (decoder.getError());

    AudioMeasurements m;
    m.codec = decoder.getFormatName();
    m.sampleRate = decoder.getSampleRate();
    m.bitDepth = decoder.getBitDepth();
    m.channels = decoder.getNumChannels();
    const auto length = decoder.getLength();

    juce::AudioBuffer<float> buffer (m.channels, readBlockFrames);
    MeasurementPass pass (m.sampleRate, m.channels == 1, length, readBlockFrames);
    const double secondsTotal = (double) length / m.sampleRate;

    for (;;)
    {
        if (isCancelled (cancelFlag))
            return AudioMeasurements::failure ("cancelled");

        const auto block = decoder.readNext (buffer);
        if (block.error.isNotEmpty())
            return AudioMeasurements::failure (block.error);
        if (block.frames == 0)
            break;

        const float* left = buffer.getReadPointer (0);
        // A mono file passes its single channel as both left and right.
        const float* right = buffer.getReadPointer (m.channels > 1 ? 1 : 0);
        pass.processBlock (left, right, block.frames);

        if (progress)
        {
            const double done = (double) pass.getFramesProcessed() / m.sampleRate;
            // If the decoder's length falls short of what is actually read, the total grows with
            // done, so progress never exceeds 100%.
            progress (done, std::max (secondsTotal, done));
        }
    }

    if (pass.getFramesProcessed() == 0)
        return AudioMeasurements::failure ("no samples processed");

    // Duration comes from the frames actually processed, not the decoder's announced length.
    m.durationSec = (double) pass.getFramesProcessed() / m.sampleRate;
    pass.finish (m);
    m.valid = true;
    return m;
}
}
