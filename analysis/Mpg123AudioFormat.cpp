/*
 * Registers MPEG audio under the .mp3, .mp2 and .mpa extensions, hands each stream to an
 * Mpg123AudioReader, and offers no writer.
 */
#include "analysis/Mpg123AudioFormat.h"

#include "analysis/Mpg123AudioReader.h"

#include <memory>

namespace Tonehaven
{
Mpg123AudioFormat::Mpg123AudioFormat()
    : juce::AudioFormat ("MP3 file", ".mp3 .mp2 .mpa")
{
}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    // These are the MPEG-1 rates together with their MPEG-2 halves and MPEG-2.5 quarters.
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<Mpg123AudioReader> (stream);
    if (reader->isOpen())
        return reader.release();

    // The base reader's destructor deletes input, so clearing it here leaves the stream with the
    // caller.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
}
