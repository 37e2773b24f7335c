#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

/** Records what passes through the plug-in, for as long as the user asks, so a mix can be asked
    about without bouncing it first.

    The buffer is made on the message thread when a capture is armed, sized for the longest
    capture at the host's current rate; the audio thread then only copies samples into it and
    moves an atomic write position: no allocation, no lock, no system call. A change of the
    host's sample rate or block size ends a capture, since its samples would no longer belong
    to one recording.

    Threading: arm, stop, takeRecording and the getters run on the message thread; push on the
    audio thread; formatChanged wherever the host prepares the processor (never during push). */
class MixCapture
{
public:
    static constexpr double maxSeconds = 420.0;
    /** A capture must still fit the largest mix the service takes (50 MiB as a WAV of 32-bit floats). */
    static constexpr juce::int64 maxWavBytes = 52428800;

    enum class State { idle, armed, full, stopped };
    enum class StopReason { none, user, full, formatChanged };

    MixCapture();
    ~MixCapture();

    /** The longest capture at a sample rate: 420 s, or less where 420 s of stereo floats would
        not fit maxWavBytes. */
    static juce::int64 maxFramesFor (double sampleRate);

    /** Prepares the buffer and starts listening; false when the rate is unknown or the memory
        cannot be had. An earlier recording is dropped. */
    bool arm (double sampleRate);
    /** Stops listening; the recording stays until taken. */
    void stop();

    /** Copies the block's first two channels (a single channel goes to both). Audio thread. */
    void push (const juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept;

    /** The host prepared the processor: a running capture stops when the format changed. */
    void formatChanged (double sampleRate, int blockSize);

    State getState() const noexcept { return state.load(); }
    bool isListening() const noexcept { return state.load() == State::armed; }
    StopReason getStopReason() const noexcept { return stopReason.load(); }
    juce::int64 getCapturedFrames() const noexcept { return written.load (std::memory_order_acquire); }
    double getSampleRate() const noexcept { return rate; }
    double getElapsedSeconds() const noexcept { return rate > 0.0 ? (double) getCapturedFrames() / rate : 0.0; }
    /** The largest absolute sample since the last call (for a level meter). */
    float takePeak() noexcept { return peak.exchange (0.0f); }

    /** After a stop, once the audio thread has left the buffer: the recording (frames captured,
        two channels), and the capture goes back to idle. Empty while a block may still be
        writing, or when nothing was recorded. */
    std::unique_ptr<juce::AudioBuffer<float>> takeRecording();

private:
    std::atomic<State> state { State::idle };
    std::atomic<StopReason> stopReason { StopReason::none };
    std::atomic<int> writersInside { 0 };
    std::atomic<juce::int64> written { 0 };
    std::atomic<float> peak { 0.0f };
    std::unique_ptr<juce::AudioBuffer<float>> buffer;
    juce::int64 capacity = 0;
    double rate = 0.0;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
};
