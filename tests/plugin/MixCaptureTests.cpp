// Listening: the processor records what passes through, the audio stays as it came, and the
// recording is written as a WAV that holds every sample exactly.
#include "plugin/PluginProcessor.h"
#include "plugin/listen/CaptureFile.h"
#include "plugin/listen/MixCapture.h"
#include "support/TempDir.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <pthread.h>

// Allocations and mutex locks made by this thread while `counting` is set. The audio thread's
// work is run on the test thread inside such a window.
namespace audiothread
{
    // Thread-local, so only allocations and locks made on the thread that sets it are counted.
    // Work that other threads do during the same window never raises the counters.
    thread_local bool counting = false;
    std::atomic<int> allocations { 0 };
    std::atomic<int> locks { 0 };
}

namespace audiothread
{
    // Every replacement operator new below comes through here. A zero-byte request is rounded up
    // to one byte so that each call still gets its own non-null pointer. A null result from malloc
    // is passed back so that each caller can report failure in its own way.
    void* allocate (std::size_t size) noexcept
    {
        if (counting)
            ++allocations;
        return std::malloc (size == 0 ? 1 : size);
    }
}

// Every form is replaced, not only the plain pair: a sanitizer runtime brings its own array and
// nothrow forms, which would hand std::free pointers it did not allocate, or the reverse.
void* operator new (std::size_t size)
{
    // A null pointer here means malloc failed, so the throwing form keeps its contract by throwing
    // bad_alloc.
    if (auto* p = audiothread::allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = audiothread::allocate (size))
        return p;
    throw std::bad_alloc();
}

// The nothrow forms pass a failed allocation on as a null pointer instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return audiothread::allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return audiothread::allocate (size); }
// GCC pairs these frees with the standard operator new it knows, not with the replacements above.
#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Each delete form gives the memory back with std::free, matching the malloc in allocate. The
// sized forms ignore the size.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC diagnostic pop
#endif

// Replaces pthread_mutex_lock for the whole test binary. The real function is looked up once, on
// the first call, as the next definition after this one in symbol search order. Every call is then
// forwarded to it, and counted first if counting is set on this thread. The probe in
// TheAudioThreadNeitherAllocatesNorLocks checks that a std::mutex lock really arrives here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (audiothread::counting)
        ++audiothread::locks;
    return real (mutex);
}

namespace
{
    using testsupport::TempDir;

    // The noise is deterministic: the same seed always gives the same buffer, and different seeds
    // give different tracks. nextFloat lies in [0, 1), so each sample lies in [-0.8, 0.8). For
    // example, 0.5 maps to 0.0.
    juce::AudioBuffer<float> noise (int channels, int frames, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);
        return b;
    }

    // Compares the bits, not float values, so -0.0 and 0.0 count as different. That is what
    // "sample for sample" means in these tests.
    bool sameSamples (const float* a, const float* b, int n) { return std::memcmp (a, b, (size_t) n * sizeof (float)) == 0; }

    // Returns an empty buffer if the file cannot be parsed, and in that case rate and bits keep
    // whatever they held. Passing true makes the stream get deleted even when opening fails; on
    // success the reader owns it.
    juce::AudioBuffer<float> readWav (const juce::File& file, double& rate, int& bits)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr)
            return {};
        rate = reader->sampleRate;
        bits = (int) reader->bitsPerSample;
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, (int) reader->lengthInSamples, 0, true, true);
        return b;
    }

    /** Runs blocks of varying size through the processor; every block must come out as it went in. */
    juce::AudioBuffer<float> play (TonehavenAudioProcessor& p, const juce::AudioBuffer<float>& signal, int inputs)
    {
        // The block sizes cycle through eight values that add up to 4499, including 1 and 333, so
        // the capture must cope with tiny and uneven blocks. The last block is cut to what
        // remains. For example, with 44100 samples, nine full cycles cover 40491, the next six
        // sizes take 2118 more, and the 2048 block is cut to 1491.
        juce::MidiBuffer midi;
        const int sizes[] = { 512, 1, 37, 1024, 480, 64, 2048, 333 };
        int at = 0, k = 0;
        while (at < signal.getNumSamples())
        {
            const int n = juce::jmin (sizes[k++ % 8], signal.getNumSamples() - at);
            // The block always has two channels for the stereo output, but only the first `inputs`
            // channels are filled. With a mono input, channel 1 starts out silent.
            juce::AudioBuffer<float> block (2, n);
            block.clear();
            for (int c = 0; c < inputs; ++c)
                block.copyFrom (c, 0, signal, c, at, n);
            juce::AudioBuffer<float> before;
            before.makeCopyOf (block);
            p.processBlock (block, midi);
            // Only the input channels are compared, because an output channel without an input may
            // be cleared.
            for (int c = 0; c < inputs; ++c)
                EXPECT_TRUE (sameSamples (block.getReadPointer (c), before.getReadPointer (c), n)) << "block at " << at;
            at += n;
        }
        // Returns the signal it was given, for callers to compare against the recording.
        return signal;
    }

    // The layout must be accepted before preparing. setRateAndBufferSizeDetails makes
    // getSampleRate report this rate, which the tests then use to arm the capture.
    void prepare (TonehavenAudioProcessor& p, juce::AudioChannelSet input, double rate)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.setRateAndBufferSizeDetails (rate, 512);
        p.prepareToPlay (rate, 512);
    }
}

TEST (MixCapture, TenSecondsComeBackFromTheWavSampleForSample)
{
    TempDir dir;
    TonehavenAudioProcessor p;
    prepare (p, juce::AudioChannelSet::stereo(), 48000.0);
    const auto signal = noise (2, 10 * 48000, 11);

    auto& capture = p.getMixCapture();
    ASSERT_TRUE (capture.arm (p.getSampleRate()));
    play (p, signal, 2);
    // 10 s at 48 kHz is 480000 frames, so the elapsed time must come to 10.0 s.
    EXPECT_EQ (capture.getCapturedFrames(), signal.getNumSamples());
    EXPECT_NEAR (capture.getElapsedSeconds(), 10.0, 1e-9);
    capture.stop();
    EXPECT_EQ (capture.getStopReason(), MixCapture::StopReason::user);

    // Taking the recording hands the buffer over and returns the capture to idle.
    const auto recording = capture.takeRecording();
    ASSERT_NE (recording, nullptr);
    EXPECT_EQ (capture.getState(), MixCapture::State::idle);
    const auto file = dir.file ("capture.wav");
    juce::String error;
    ASSERT_TRUE (CaptureFile::writeWav (*recording, 48000.0, file, error)) << error;

    double rate = 0;
    int bits = 0;
    const auto back = readWav (file, rate, bits);
    EXPECT_EQ (rate, 48000.0);
    // The file is written with 32 bits, so the float samples come back exactly. A narrower format
    // would round them.
    EXPECT_EQ (bits, 32);
    ASSERT_EQ (back.getNumSamples(), signal.getNumSamples());
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (sameSamples (back.getReadPointer (c), signal.getReadPointer (c), signal.getNumSamples())) << "channel " << c;
    // Noise reaching ±0.8 must not be judged silent.
    EXPECT_FALSE (CaptureFile::isSilent (back));
}

TEST (MixCapture, AMonoInputFillsBothSidesAndNothingIsRecordedUnlessArmed)
{
    TonehavenAudioProcessor p;
    prepare (p, juce::AudioChannelSet::mono(), 44100.0);
    const auto signal = noise (1, 44100, 5);

    // The same processor is used twice: an unarmed pass must leave nothing behind, and an armed
    // pass must then start from zero frames.
    play (p, signal, 1);  // not armed: nothing kept
    EXPECT_EQ (p.getMixCapture().getCapturedFrames(), 0);
    EXPECT_EQ (p.getMixCapture().takeRecording(), nullptr);

    ASSERT_TRUE (p.getMixCapture().arm (44100.0));
    play (p, signal, 1);
    p.getMixCapture().stop();
    const auto recording = p.getMixCapture().takeRecording();
    ASSERT_NE (recording, nullptr);
    // Both recorded channels must equal the single input channel bit for bit.
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (sameSamples (recording->getReadPointer (c), signal.getReadPointer (0), signal.getNumSamples()));
}

TEST (MixCapture, ItStopsAtItsLimitAndWhenTheHostChangesFormat)
{
    // 420 s where that fits, else what fits into the 50 MiB a mix may have as a WAV of floats.
    EXPECT_EQ (MixCapture::maxFramesFor (8000.0), 420 * 8000);
    // At 48 kHz, 420 s would be 20160000 frames, or 161280000 bytes at 8 bytes per stereo float
    // frame, which is over 50 MiB. So the limit becomes 52424704 / 8 = 6553088 frames, with 4096
    // bytes of the 52428800 kept back.
    EXPECT_EQ (MixCapture::maxFramesFor (48000.0), (52428800 - 4096) / 8);
    EXPECT_EQ (MixCapture::maxFramesFor (0.0), 0);

    MixCapture capture;
    ASSERT_TRUE (capture.arm (8000.0));
    const auto block = noise (2, 4096, 3);
    juce::int64 pushed = 0;
    // Pushing stops as soon as listening ends. The 500 s bound only ends the loop if the capture
    // never fills. With 4096-frame blocks, 820 blocks give 3358720 frames, so only 1280 frames of
    // the 821st block may be kept to land exactly on 3360000.
    while (capture.isListening() && pushed < 500 * 8000)
    {
        capture.push (block, 2);
        pushed += block.getNumSamples();
    }
    EXPECT_EQ (capture.getState(), MixCapture::State::full);
    EXPECT_EQ (capture.getStopReason(), MixCapture::StopReason::full);
    EXPECT_EQ (capture.getCapturedFrames(), 420 * 8000);
    const auto full = capture.takeRecording();
    ASSERT_NE (full, nullptr);
    EXPECT_EQ (full->getNumSamples(), 420 * 8000);

    // A new rate or block size ends the capture; what was heard stays.
    capture.formatChanged (48000.0, 512);
    ASSERT_TRUE (capture.arm (48000.0));
    capture.push (block, 2);
    capture.formatChanged (48000.0, 512);
    EXPECT_TRUE (capture.isListening()) << "the same format again changes nothing";
    capture.formatChanged (44100.0, 512);
    EXPECT_FALSE (capture.isListening());
    EXPECT_EQ (capture.getStopReason(), MixCapture::StopReason::formatChanged);
    // Stopping because of a format change keeps the 4096 frames already pushed.
    EXPECT_EQ (capture.takeRecording()->getNumSamples(), 4096);
}

TEST (MixCapture, TheAudioThreadNeitherAllocatesNorLocks)
{
    TonehavenAudioProcessor p;
    prepare (p, juce::AudioChannelSet::stereo(), 48000.0);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    ASSERT_TRUE (p.getMixCapture().arm (48000.0));

    // The counters themselves work (the pointer escapes, so the allocation cannot be left out).
    static std::vector<char>* volatile escaped = nullptr;
    std::mutex probe;
    audiothread::counting = true;
    escaped = new std::vector<char> (64);
    probe.lock();
    // Counting is switched off before the unlock and the delete, so exactly the vector object and
    // its 64-byte storage are counted, along with one lock.
    audiothread::counting = false;
    probe.unlock();
    delete escaped;
    // exchange(0) checks the count and also resets it, so the audio-thread window below starts
    // from zero.
    ASSERT_EQ (audiothread::allocations.exchange (0), 2);
    ASSERT_EQ (audiothread::locks.exchange (0), 1);

    // 200 blocks, each with a single impulse at a different position. Any allocation or mutex lock
    // inside processBlock on this thread would show up. All 200 × 512 = 102400 frames must be
    // captured.
    audiothread::counting = true;
    for (int i = 0; i < 200; ++i)
    {
        block.clear();
        block.setSample (0, i, 0.5f);
        p.processBlock (block, midi);
    }
    audiothread::counting = false;
    EXPECT_EQ (audiothread::allocations.load(), 0);
    EXPECT_EQ (audiothread::locks.load(), 0);
    EXPECT_EQ (p.getMixCapture().getCapturedFrames(), 200 * 512);
}

TEST (MixCapture, SilenceIsToldApart)
{
    juce::AudioBuffer<float> quiet (2, 1000);
    quiet.clear();
    EXPECT_TRUE (CaptureFile::isSilent (quiet));
    // 20·log10(0.00002) ≈ -94 dBFS and 20·log10(0.001) = -60 dBFS. A lone sample at -60 dBFS in a
    // 1000-frame buffer is enough to count as sound.
    quiet.setSample (1, 999, 0.00002f);  // -94 dBFS
    EXPECT_TRUE (CaptureFile::isSilent (quiet));
    quiet.setSample (0, 0, 0.001f);      // -60 dBFS
    EXPECT_FALSE (CaptureFile::isSilent (quiet));
}

TEST (MixCapture, TwoInstancesListeningAtOnceKeepTheirOwnTracks)
{
    TonehavenAudioProcessor drums, vocals;
    prepare (drums, juce::AudioChannelSet::stereo(), 48000.0);
    prepare (vocals, juce::AudioChannelSet::stereo(), 48000.0);
    const auto drumSignal = noise (2, 48000, 21);
    const auto vocalSignal = noise (2, 48000, 22);
    ASSERT_TRUE (drums.getMixCapture().arm (48000.0));
    ASSERT_TRUE (vocals.getMixCapture().arm (48000.0));

    // The host runs both tracks block by block, interleaved.
    juce::MidiBuffer midi;
    // 100 blocks of 480 frames per track, alternating between the two processors. A capture must
    // not share state with another instance.
    for (int at = 0; at < 48000; at += 480)
        for (auto [p, signal] : { std::pair { &drums, &drumSignal }, std::pair { &vocals, &vocalSignal } })
        {
            juce::AudioBuffer<float> block (2, 480);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, *signal, c, at, 480);
            p->processBlock (block, midi);
        }

    for (auto [p, signal] : { std::pair { &drums, &drumSignal }, std::pair { &vocals, &vocalSignal } })
    {
        p->getMixCapture().stop();
        const auto recording = p->getMixCapture().takeRecording();
        ASSERT_NE (recording, nullptr);
        // Each recording must hold exactly its own 48000 frames, with none of the other track's
        // audio.
        ASSERT_EQ (recording->getNumSamples(), 48000);
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (sameSamples (recording->getReadPointer (c), signal->getReadPointer (c), 48000));
    }
}
