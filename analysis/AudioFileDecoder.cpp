#include "analysis/AudioFileDecoder.h"

#include "analysis/AudioChunkCheck.h"
#include "analysis/MpegFrameScanner.h"
#include "analysis/Mpg123AudioFormat.h"

#include <algorithm>
#include <cmath>

namespace Tonehaven
{
namespace
{
    using Kind = AudioContentSniffer::Kind;

    constexpr double minSampleRate = 8000.0;
    constexpr double maxSampleRate = 384000.0;
    // Far beyond any mix; a header announcing more is refused before a read buffer is made for
    // every channel (and JUCE's AIFF reader cannot read frames wider than its 5,760-byte block).
    constexpr unsigned int maxChannels = 256;

    // A lossy decoder overshoots full scale by a few dB on loud masters; +12 dBFS is beyond any
    // intact stream and well below what decoding noise produces (+60 dBFS and more).
    constexpr float decodedSampleLimit = 4.0f;

    // The MPEG decoder may lose a frame or two to the bit reservoir at the start of a stream.
    constexpr int mpegFramesTheDecoderMayDrop = 2;
    // A Xing/Info count and the frames found may differ by the info frame and a cut last frame.
    constexpr juce::int64 announcedFrameTolerance = 2;

    const juce::String unableToOpen ("unable to open / decode audio file");
    const juce::String damaged ("audio file is damaged: ");
    // A PCM header may announce at most this many times the samples the file's bytes can hold.
    constexpr juce::int64 mostFramesFactor = 64;
    // A FLAC frame holds at most 65,535 samples per channel and takes at least 8 bytes plus one
    // per channel (header, one constant subframe each, checksum): the most a file can ever hold.
    constexpr juce::int64 flacMostFramesPerFrame = 65535;
    constexpr juce::int64 flacLeastFrameBytes = 8;

    juce::String announcesMoreThanHeld (juce::int64 length, juce::int64 mostFrames)
    {
        return damaged + "its header announces " + juce::String (length) + " samples per channel but the file holds at most "
               + juce::String (mostFrames);
    }

    std::unique_ptr<juce::AudioFormat> formatFor (Kind kind)
    {
        switch (kind)
        {
            case Kind::wav:  return std::make_unique<juce::WavAudioFormat>();
            case Kind::aiff: return std::make_unique<juce::AiffAudioFormat>();
           #if JUCE_USE_FLAC
            case Kind::flac: return std::make_unique<juce::FlacAudioFormat>();
           #endif
           #if JUCE_USE_OGGVORBIS
            case Kind::ogg:  return std::make_unique<juce::OggVorbisAudioFormat>();
           #endif
            case Kind::mpeg: return std::make_unique<Mpg123AudioFormat>();
            case Kind::unknown:
            default:
                return nullptr;
        }
    }

    juce::String seconds (double s)
    {
        return juce::String (s, 1) + " s";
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
}

AudioFileDecoder::AudioFileDecoder (const juce::File& file)
{
    error = open (file);
    if (error.isNotEmpty())
        reader.reset();
}

AudioFileDecoder::~AudioFileDecoder() = default;

juce::String AudioFileDecoder::open (const juce::File& file)
{
    auto stream = std::make_unique<ShortReadGuardStream> (file);
    switch (stream->getOpenStatus())
    {
        case RegularFileStream::Status::ok:          break;
        case RegularFileStream::Status::notRegular:  return "not a regular file";
        case RegularFileStream::Status::cannotOpen:
        default:                                     return unableToOpen;
    }

    const auto sniffed = AudioContentSniffer::identify (*stream);
    kind = sniffed.kind;

    MpegFrameScanner::Walk walk;
    if (kind == Kind::mpeg)
    {
        walk = MpegFrameScanner::walk (*stream, sniffed.firstFrame);
        if (! walk.intact)
            return damaged + "its MPEG frames break off at byte " + juce::String (walk.brokenAt)
                   + " of " + juce::String (stream->getTotalLength());

        if (walk.announcedFrames > 0 && std::abs (walk.announcedFrames - walk.audioFrames) > announcedFrameTolerance)
            return damaged + "it holds " + juce::String (walk.audioFrames) + " of the "
                   + juce::String (walk.announcedFrames) + " MPEG frames its header announces";
        stream->setPosition (0);
    }

    if (kind == Kind::wav || kind == Kind::aiff)
    {
        const auto overlong = AudioChunkCheck::findOverlongChunk (*stream, kind == Kind::wav ? AudioChunkCheck::Layout::riffWave
                                                                                               : AudioChunkCheck::Layout::formAiff);
        if (overlong.isNotEmpty())
            return damaged + overlong;
    }

    auto format = formatFor (kind);
    if (format == nullptr)
        return unableToOpen;

    guard = stream.get();
    guard->clearShortRead();
    reader.reset (format->createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return unableToOpen;

    length = kind == Kind::mpeg ? walk.audioSamples() : reader->lengthInSamples;
    decoderSlack = kind == Kind::mpeg ? mpegFramesTheDecoderMayDrop * walk.first.samplesPerFrame : 0;

    if (reader->numChannels == 0 || length <= 0 || ! (reader->sampleRate > 0.0))
        return "audio file has no playable samples";

    // The FLAC decoder reads only the metadata here; reaching the end while doing so leaves it
    // nothing to decode, and JUCE's reader would make up the announced length as silence (176
    // bytes announcing over an hour were measured for 20 s as a silent mix).
    if (kind == Kind::flac && guard->hadEndProbe())
        return damaged + "its data ends before the " + seconds ((double) length / reader->sampleRate)
               + " its header announces";

    if (reader->numChannels > maxChannels)
        return "unsupported channel count: " + juce::String (reader->numChannels) + " (at most "
               + juce::String (maxChannels) + " channels can be measured)";

    // An AIFF header's frame count is taken as it stands and the reader makes up silence past the
    // data; a few bytes announcing hundreds of channels of hours would keep the analyser busy for
    // minutes. A file cut short is still measured (and said to be cut short); one announcing far
    // more samples than its bytes could ever hold is refused.
    if ((kind == Kind::wav || kind == Kind::aiff) && reader->bitsPerSample > 0)
    {
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) ((reader->bitsPerSample + 7) / 8);
        const auto mostFrames = guard->getTotalLength() / bytesPerFrame;
        if (length / mostFramesFactor > mostFrames)
            return announcesMoreThanHeld (length, mostFrames);
    }
    // JUCE's FLAC reader makes up silence once its decoder stops finding frames, which it may do
    // without looking for the end (349 bytes announcing over an hour were measured for 14 s).
    if (kind == Kind::flac)
    {
        const auto frames = guard->getTotalLength() / (flacLeastFrameBytes + (juce::int64) reader->numChannels) + 1;
        const auto mostFrames = frames * flacMostFramesPerFrame;
        if (length > mostFrames)
            return announcesMoreThanHeld (length, mostFrames);
    }

    if (reader->sampleRate < minSampleRate || reader->sampleRate > maxSampleRate)
        return "unsupported sample rate: " + juce::String (reader->sampleRate, 0) + " Hz ("
               + juce::String (minSampleRate, 0) + " to " + juce::String (maxSampleRate, 0) + " Hz can be measured)";

    return {};
}

juce::String AudioFileDecoder::getFormatName() const { return reader != nullptr ? reader->getFormatName() : juce::String(); }
double AudioFileDecoder::getSampleRate() const noexcept { return reader != nullptr ? reader->sampleRate : 0.0; }
int AudioFileDecoder::getNumChannels() const noexcept { return reader != nullptr ? (int) reader->numChannels : 0; }

int AudioFileDecoder::getBitDepth() const noexcept
{
    return reader != nullptr && kind != Kind::mpeg ? (int) reader->bitsPerSample : 0;
}

AudioFileDecoder::Block AudioFileDecoder::readNext (juce::AudioBuffer<float>& buffer)
{
    Block block;
    if (reader == nullptr || ended || position >= length)
        return block;

    const int wanted = (int) std::min<juce::int64> (length - position, buffer.getNumSamples());
    guard->clearShortRead();
    const bool ok = reader->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), position, wanted);

    block.frames = wanted;
    if (kind == Kind::mpeg && ! ok)
    {
        // the decoder ran dry inside this block and filled the rest with zeros
        block.frames = framesBeforeTrailingSilence (buffer, wanted);
        ended = true;
        block.error = decodingStoppedEarly (position + block.frames);
    }
    else if (! ok)
    {
        block.error = "read error mid-file";
    }
    else if ((kind == Kind::wav || kind == Kind::aiff) && guard->hadShortRead())
    {
        // an uncompressed decoder reads exactly the bytes it announced: the file was cut off
        block.error = "read error mid-file";
    }
    else if (kind == Kind::flac && guard->hadEndProbe())
    {
        // the FLAC decoder only looks for the end when a frame needs more bytes than are left
        block.error = damaged + "its data ends before the " + seconds ((double) length / reader->sampleRate)
                      + " its header announces";
    }

    if (block.error.isEmpty())
        block.error = checkSamples (buffer, block.frames);

    if (block.error.isNotEmpty())
        block.frames = 0;

    position += block.frames;
    return block;
}

juce::String AudioFileDecoder::decodingStoppedEarly (juce::int64 decoded) const
{
    if (decoded + decoderSlack >= length)
        return {};
    return damaged + "decoding stopped at " + seconds ((double) decoded / reader->sampleRate) + " of "
           + seconds ((double) length / reader->sampleRate);
}

juce::String AudioFileDecoder::checkSamples (const juce::AudioBuffer<float>& buffer, int frames) const
{
    bool finite = true;
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        for (int i = 0; i < frames; ++i)
        {
            finite = finite && std::isfinite (x[i]);
            peak = std::max (peak, std::abs (x[i]));
        }
    }

    // Stored floats are the file's own values: any finite level is what the file holds.
    const bool storedFloats = (kind == Kind::wav || kind == Kind::aiff) && reader->usesFloatingPointData;

    if (! finite)
        return storedFloats ? juce::String ("audio file holds NaN or infinite samples")
                            : damaged + "the decoder produced NaN or infinite samples";

    if (! storedFloats && peak > decodedSampleLimit)
        return damaged + "decoded samples reach " + juce::String (20.0 * std::log10 ((double) peak), 1)
               + " dBFS, far beyond full scale";

    return {};
}
}
