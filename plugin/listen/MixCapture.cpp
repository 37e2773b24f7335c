#include "plugin/listen/MixCapture.h"

#include "base/SharedWorkerServices.h"

#include <cmath>

MixCapture::MixCapture() = default;
MixCapture::~MixCapture()
{
    // A capture buffer holds up to 50 MB of touched pages: giving them back takes milliseconds
    // the host's thread, deleting the instance, should not wait for.
    if (buffer != nullptr)
        SharedWorkerServices::runCleanup ([recording = std::shared_ptr<juce::AudioBuffer<float>> (buffer.release())]() mutable
        {
            recording.reset();
        });
}

juce::int64 MixCapture::maxFramesFor (double sampleRate)
{
    if (! (sampleRate > 0.0))
        return 0;
    constexpr juce::int64 wavHeaderRoom = 4096;
    const auto bySize = (maxWavBytes - wavHeaderRoom) / (juce::int64) (2 * sizeof (float));
    const auto byTime = (juce::int64) std::floor (maxSeconds * sampleRate);
    return juce::jmin (bySize, byTime);
}

bool MixCapture::arm (double sampleRate)
{
    stop();
    if (writersInside.load() != 0)
        return false;  // a block still copies into the old buffer; the caller may try again

    const auto frames = maxFramesFor (sampleRate);
    if (frames <= 0 || frames > std::numeric_limits<int>::max())
        return false;

    try
    {
        buffer = std::make_unique<juce::AudioBuffer<float>> (2, (int) frames);
        // Written once here, so every page is in memory before the audio thread copies into it:
        // a first touch there would stop it for a page fault every few blocks.
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::clear (buffer->getWritePointer (channel), (int) frames);
    }
    catch (const std::bad_alloc&)
    {
        buffer.reset();
        return false;
    }
    capacity = frames;
    rate = sampleRate;
    written.store (0);
    peak.store (0.0f);
    stopReason.store (StopReason::none);
    state.store (State::armed);
    return true;
}

void MixCapture::stop()
{
    auto expected = State::armed;
    if (state.compare_exchange_strong (expected, State::stopped))
        stopReason.store (StopReason::user);
    else if (expected == State::full)
        state.store (State::stopped);
}

void MixCapture::push (const juce::AudioBuffer<float>& block, int numInputChannels) noexcept
{
    // Counted in before the state is read, so the message thread knows when nobody writes.
    writersInside.fetch_add (1);
    if (state.load() == State::armed && numInputChannels > 0 && block.getNumChannels() > 0)
    {
        const auto at = written.load (std::memory_order_relaxed);
        const auto frames = (int) juce::jmin ((juce::int64) block.getNumSamples(), capacity - at);
        const auto* left = block.getReadPointer (0);
        const auto* right = block.getReadPointer (numInputChannels > 1 && block.getNumChannels() > 1 ? 1 : 0);

        juce::FloatVectorOperations::copy (buffer->getWritePointer (0, (int) at), left, frames);
        juce::FloatVectorOperations::copy (buffer->getWritePointer (1, (int) at), right, frames);
        float loudest = 0.0f;
        for (const auto* channel : { left, right })
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (channel, frames);
            loudest = juce::jmax (loudest, -range.getStart(), range.getEnd());
        }

        if (loudest > peak.load (std::memory_order_relaxed))
            peak.store (loudest, std::memory_order_relaxed);
        written.store (at + frames, std::memory_order_release);
        if (at + frames >= capacity)
        {
            auto expected = State::armed;
            if (state.compare_exchange_strong (expected, State::full))
                stopReason.store (StopReason::full);
        }
    }
    writersInside.fetch_sub (1);
}

void MixCapture::formatChanged (double sampleRate, int blockSize)
{
    const bool changed = sampleRate != preparedRate || blockSize != preparedBlockSize;
    preparedRate = sampleRate;
    preparedBlockSize = blockSize;
    if (changed)
    {
        auto expected = State::armed;
        if (state.compare_exchange_strong (expected, State::stopped))
            stopReason.store (StopReason::formatChanged);
    }
}

std::unique_ptr<juce::AudioBuffer<float>> MixCapture::takeRecording()
{
    const auto s = state.load();
    if (s == State::armed || s == State::idle || writersInside.load() != 0 || buffer == nullptr)
        return {};

    auto recording = std::move (buffer);
    const auto frames = (int) written.load();
    state.store (State::idle);
    if (frames <= 0)
        return {};
    recording->setSize (2, frames, true, false, true);
    return recording;
}
