#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace Tonehaven
{
    /** MPEG audio files (layers I to III, usually MP3) read through libmpg123, in place of the
        framework's own MP3 decoder, which writes past its buffers on some damaged frames. Reading
        only: there is no writer.

        Threading: stateless; each reader belongs to the thread that uses it. */
    class Mpg123AudioFormat final : public juce::AudioFormat
    {
    public:
        Mpg123AudioFormat();

        juce::Array<int> getPossibleSampleRates() override;
        juce::Array<int> getPossibleBitDepths() override;
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }
        bool isCompressed() override { return true; }

        /** A reader from the stream's current position, or nullptr when no decodable frame is
            found there. */
        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;

        using juce::AudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override;
    };
}
