/*
 * Decodes MPEG audio through libmpg123, which reads the InputStream through callbacks that treat
 * the position at open time as byte zero. open creates the handle, restricts output to float at
 * each supported rate and reads the first format. readSamples then copies decoded interleaved
 * frames out channel by channel, decoding another frame whenever the pending one is used up. It
 * seeks only when asked for a sample other than the next one. Once decoding stops, ended stays set
 * until a seek, and every read fills with zeros.
 */
#include "analysis/Mpg123AudioReader.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace Tonehaven
{
struct Mpg123AudioReader::Io
{
    static mpg123_ssize_t read (void* self, void* buffer, size_t bytes)
    {
        auto& reader = *static_cast<Mpg123AudioReader*> (self);
        // InputStream::read takes an int count, hence the clamp; its byte count is returned as is,
        // 0 at the end.
        return reader.input->read (buffer, (int) std::min<size_t> (bytes, INT_MAX));
    }

    static off_t seek (void* self, off_t offset, int whence)
    {
        auto& reader = *static_cast<Mpg123AudioReader*> (self);
        auto& in = *reader.input;
        juce::int64 target = 0;
        switch (whence)
        {
            // Library offsets are relative to streamStart: with streamStart 1000, SEEK_SET 0 lands
            // on byte 1000 and earlier bytes stay out of reach.
            case SEEK_SET: target = reader.streamStart + offset; break;
            case SEEK_CUR: target = in.getPosition() + offset; break;
            case SEEK_END: target = in.getTotalLength() + offset; break;
            default:       return -1;
        }
        // A target before streamStart, or one the stream refuses, reports failure with -1.
        if (target < reader.streamStart || ! in.setPosition (target))
            return -1;
        // The position actually reached is reported, converted back to a relative offset.
        return (off_t) (in.getPosition() - reader.streamStart);
    }
};

namespace
{
    /** Before libmpg123 1.27 the library had to be set up once per process; later it is a no-op. */
    bool libraryReady()
    {
        // As a function-local static, mpg123_init runs at most once, on the first open, and later
        // calls reuse its result.
        static const bool ready = mpg123_init() == MPG123_OK;
        return ready;
    }
}

Mpg123AudioReader::Mpg123AudioReader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "MP3 file")
{
    // A failed open can leave a handle behind; close releases it, so isOpen reads false.
    if (! open())
        close();
}

Mpg123AudioReader::~Mpg123AudioReader()
{
    close();
}

void Mpg123AudioReader::close()
{
    if (handle != nullptr)
        mpg123_delete (handle);   // closes the stream's handle too; the stream itself is ours
    handle = nullptr;
    // pending points into the library's buffer, so it must not outlive the handle.
    pending = nullptr;
    pendingFrames = 0;
}

bool Mpg123AudioReader::open()
{
    if (input == nullptr || ! libraryReady())
        return false;

    int error = MPG123_OK;
    handle = mpg123_new (nullptr, &error);
    if (handle == nullptr)
        return false;

    // Whole frames, no printing, and no stitching of unrelated streams into one.
    mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN, 0.0);
    // With gapless trimming off, lengths and seek targets count every decoded sample of every
    // audio frame.
    mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);

    // Float output at the stream's own rate and channel count, never resampled or remixed.
    mpg123_format_none (handle);
    const long* rates = nullptr;
    size_t numRates = 0;
    // Each supported rate is allowed in mono and stereo as float only, so output is never
    // converted; one refusal aborts open.
    mpg123_rates (&rates, &numRates);
    for (size_t i = 0; i < numRates; ++i)
        if (mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;

    // Recorded before the handle is opened, because the seek callback measures from it.
    streamStart = input->getPosition();
    // The callbacks receive this reader as their self pointer and reach the stream through it.
    if (mpg123_replace_reader_handle (handle, Io::read, Io::seek, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, this) != MPG123_OK)
        return false;

    // The size is only given when the total length is known and bytes remain after the start.
    if (const auto total = input->getTotalLength(); total > streamStart)
        mpg123_set_filesize (handle, (off_t) (total - streamStart));

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
        || rate <= 0 || channels < 1 || channels > 2 || encoding != MPG123_ENC_FLOAT_32)
        return false;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    // A negative result from mpg123_length means unknown and becomes 0.
    lengthInSamples = std::max<juce::int64> (0, mpg123_length (handle));
    return true;
}

bool Mpg123AudioReader::decodeNextFrame()
{
    pending = nullptr;
    pendingFrames = 0;
    // Calls that yield less than one sample frame, for example a frame carrying no audio, are
    // skipped and decoding continues.
    while (! ended)
    {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame (handle, &frameNumber, &audio, &bytes);

        if (result == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int channels = 0, encoding = 0;
            // samples of another rate or channel count would be measured as if they were ours
            if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
                || (double) rate != sampleRate || channels != (int) numChannels || encoding != MPG123_ENC_FLOAT_32)
                ended = true;
            continue;
        }

        if (result != MPG123_OK)
        {
            ended = true;   // the end of the stream, or data the decoder cannot go on from
            break;
        }

        // For stereo a sample frame is 8 bytes, so 9216 decoded bytes give 1152 frames.
        const auto frameBytes = sizeof (float) * numChannels;
        if (audio != nullptr && bytes >= frameBytes)
        {
            pending = reinterpret_cast<const float*> (audio);
            pendingFrames = (int) (bytes / frameBytes);
            return true;
        }
    }
    return false;
}

bool Mpg123AudioReader::seekTo (juce::int64 sample)
{
    pending = nullptr;
    pendingFrames = 0;
    ended = false;
    const auto reached = mpg123_seek (handle, (off_t) sample, SEEK_SET);
    // Landing anywhere but the requested sample, for example 4608 instead of 5000, counts as
    // failure and ends decoding.
    if (reached < 0 || (juce::int64) reached != sample)
    {
        ended = true;
        return false;
    }
    position = sample;
    return true;
}

bool Mpg123AudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    // Because usesFloatingPointData is set, the framework passes float buffers in int pointers.
    auto* const* dest = reinterpret_cast<float* const*> (destChannels);
    const auto fillRestWithZeros = [&]
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (dest[ch] != nullptr)
                std::fill_n (dest[ch] + startOffsetInDestBuffer, numSamples, 0.0f);
        return false;
    };

    // Sequential reads continue from position without seeking.
    if (handle == nullptr || (startSampleInFile != position && ! seekTo (startSampleInFile)))
        return fillRestWithZeros();

    const int channels = (int) numChannels;
    while (numSamples > 0)
    {
        if (pendingFrames == 0 && ! decodeNextFrame())
            return fillRestWithZeros();

        const int n = std::min (pendingFrames, numSamples);
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (dest[ch] == nullptr)
                continue;
            // The last source channel feeds any extra destination channel, so mono fills both
            // sides of a stereo buffer.
            const float* from = pending + std::min (ch, channels - 1);
            float* to = dest[ch] + startOffsetInDestBuffer;
            for (int i = 0; i < n; ++i)
                to[i] = from[i * channels];
        }

        pending += n * channels;
        pendingFrames -= n;
        position += n;
        startOffsetInDestBuffer += n;
        numSamples -= n;
    }
    return true;
}
}
