#pragma once

#include "analysis/AudioContentSniffer.h"
#include "analysis/ShortReadGuardStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace Tonehaven
{
    /** One audio file opened for a single pass from start to end, with every check that stands
        between the decoders (the framework's, and libmpg123 for MPEG) and the measurements: the
        decoder is chosen by the file's content, the length is the one the file promises (for
        MPEG, the frames actually present), and each block is refused when the decoder fell short
        of that promise, when the data ran out under it, or when it holds samples that no intact
        file of its format can hold.

        Threading: used by one thread. */
    class AudioFileDecoder
    {
    public:
        /** Opens the file (an existing path); getError() tells why it cannot be read. */
        explicit AudioFileDecoder (const juce::File& file);
        ~AudioFileDecoder();

        /** Empty when the file is open and its header is usable. */
        const juce::String& getError() const noexcept { return error; }

        /** Header values; only meaningful when getError() is empty. */
        juce::String getFormatName() const;
        double getSampleRate() const noexcept;
        /** Bits per stored sample; 0 for MPEG, whose decoder's 32 bits say nothing of the file. */
        int getBitDepth() const noexcept;
        int getNumChannels() const noexcept;
        /** Frames the file promises; reading stops there. */
        juce::int64 getLength() const noexcept { return length; }

        struct Block
        {
            /** Frames of real audio at the start of the buffer. */
            int frames = 0;
            /** Set when the file cannot be measured any further. */
            juce::String error;
        };

        /** Reads the next min(remaining, buffer size) frames into the buffer (one channel per file
            channel). Returns 0 frames and no error once the end is reached. */
        Block readNext (juce::AudioBuffer<float>& buffer);

    private:
        juce::String open (const juce::File& file);
        juce::String checkSamples (const juce::AudioBuffer<float>& buffer, int frames) const;
        juce::String decodingStoppedEarly (juce::int64 decoded) const;

        ShortReadGuardStream* guard = nullptr;  // owned by the reader
        std::unique_ptr<juce::AudioFormatReader> reader;
        AudioContentSniffer::Kind kind = AudioContentSniffer::Kind::unknown;
        juce::int64 length = 0;
        juce::int64 position = 0;
        int decoderSlack = 0;
        bool ended = false;
        juce::String error;
    };
}
