#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

struct mpg123_handle_struct;

namespace Tonehaven
{
    /** An MPEG audio stream (layers I to III) decoded by libmpg123 into 32-bit float samples.

        Every frame is decoded whole: the encoder's delay and padding are not trimmed, so the
        samples line up with the frames MpegFrameScanner counts (an Info/Xing frame carries no
        audio and gives none). The sample rate and channel count are those of the first frame; a
        stream that changes them later stops decoding there. A read past the last decodable frame
        fills the rest with zeros and returns false, as the framework's readers do.

        Threading: used by one thread. */
    class Mpg123AudioReader final : public juce::AudioFormatReader
    {
    public:
        /** Takes the stream over (it is deleted with the reader) and reads the first frame from the
            stream's current position. */
        explicit Mpg123AudioReader (juce::InputStream* stream);
        ~Mpg123AudioReader() override;

        /** Whether a frame was found and its format can be decoded; nothing else is meaningful
            otherwise. */
        bool isOpen() const noexcept { return handle != nullptr; }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override;

    private:
        bool open();
        void close();
        bool decodeNextFrame();
        bool seekTo (juce::int64 sample);

        struct Io;   // the library's read and seek callbacks over the stream

        mpg123_handle_struct* handle = nullptr;
        juce::int64 streamStart = 0;
        juce::int64 position = 0;      // sample of the file the next copied frame is
        const float* pending = nullptr;  // decoded interleaved frames not yet copied out
        int pendingFrames = 0;
        bool ended = false;

        JUCE_DECLARE_NON_COPYABLE (Mpg123AudioReader)
    };
}
