#include "analysis/MpegFrameScanner.h"

#include <array>
#include <cstring>

namespace Tonehaven
{
namespace
{
    constexpr int runFrames = 4;
    constexpr int maxFrameBytes = 2881;  // layer II at 160 kbit/s and 8 kHz, padded

    // kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index]
    constexpr std::array<std::array<std::array<short, 16>, 3>, 2> bitRates { {
        { { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1 },
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1 },
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1 } } },
        { { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1 } } },
    } };

    constexpr std::array<int, 3> mpeg1Rates { 44100, 48000, 32000 };

    juce::uint32 bigEndian (const juce::uint8* p) noexcept
    {
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
    }

    std::optional<juce::uint32> wordAt (juce::InputStream& in, juce::int64 offset)
    {
        juce::uint8 bytes[4];
        if (! in.setPosition (offset) || in.read (bytes, 4) != 4)
            return std::nullopt;
        return bigEndian (bytes);
    }

    bool startsWith (juce::InputStream& in, juce::int64 offset, const char* tag)
    {
        const auto n = (int) std::strlen (tag);
        char bytes[16] = {};
        return in.setPosition (offset) && in.read (bytes, n) == n && std::memcmp (bytes, tag, (size_t) n) == 0;
    }

    /** What may follow the last frame: metadata, not audio. */
    bool isTrailingTag (juce::InputStream& in, juce::int64 offset)
    {
        for (auto* tag : { "TAG", "APETAGEX", "LYRICSBEGIN", "ID3" })
            if (startsWith (in, offset, tag))
                return true;
        return false;
    }

    /** Frames that agree with `first`, counted from `offset` until one does not or the stream
        ends; `end` receives where the last of them ends. */
    int countAgreeing (juce::InputStream& in, juce::int64 offset, const MpegFrameScanner::Header& first,
                       int limit, juce::int64& end)
    {
        int count = 0;
        end = offset;
        const auto total = in.getTotalLength();
        while (count < limit && end + 4 <= total)
        {
            const auto word = wordAt (in, end);
            const auto h = word ? MpegFrameScanner::parseHeader (*word) : std::nullopt;
            if (! h || ! h->sameStreamAs (first) || end + h->frameBytes > total)
                break;
            end += h->frameBytes;
            ++count;
        }
        return count;
    }

    /** The frame count of a Xing/Info frame at offset, or -1. */
    juce::int64 announcedFrameCount (juce::InputStream& in, juce::int64 offset, const MpegFrameScanner::Header& h)
    {
        if (h.layer != 3)
            return -1;
        const auto tagAt = offset + 4 + h.sideInfoBytes;
        if (! startsWith (in, tagAt, "Xing") && ! startsWith (in, tagAt, "Info"))
            return -1;
        const auto flags = wordAt (in, tagAt + 4);
        if (! flags || (*flags & 1u) == 0)
            return 0;  // a VBR frame that does not say how many frames follow
        const auto frames = wordAt (in, tagAt + 8);
        return frames ? (juce::int64) *frames : -1;
    }
}

bool MpegFrameScanner::Header::sameStreamAs (const Header& other) const noexcept
{
    return version == other.version && layer == other.layer && sampleRate == other.sampleRate
        && channels == other.channels;
}

std::optional<MpegFrameScanner::Header> MpegFrameScanner::parseHeader (juce::uint32 word) noexcept
{
    if ((word & 0xffe00000u) != 0xffe00000u)
        return std::nullopt;

    const auto versionBits = (int) ((word >> 19) & 3u);
    const auto layerBits = (int) ((word >> 17) & 3u);
    const auto rateIndex = (int) ((word >> 12) & 15u);
    const auto sampleRateIndex = (int) ((word >> 10) & 3u);
    const auto padding = (int) ((word >> 9) & 1u);
    const auto mode = (int) ((word >> 6) & 3u);
    const auto emphasis = (int) (word & 3u);

    if (versionBits == 1 || layerBits == 0 || sampleRateIndex == 3 || emphasis == 2)
        return std::nullopt;

    Header h;
    h.version = versionBits == 3 ? 1 : (versionBits == 2 ? 2 : 25);
    h.layer = 4 - layerBits;
    h.channels = mode == 3 ? 1 : 2;

    const int kbps = bitRates[h.version == 1 ? 0 : 1][(size_t) (h.layer - 1)][(size_t) rateIndex];
    if (kbps <= 0)
        return std::nullopt;  // free format has no size in its header; 15 is reserved

    const int divisor = h.version == 1 ? 1 : (h.version == 2 ? 2 : 4);
    h.sampleRate = mpeg1Rates[(size_t) sampleRateIndex] / divisor;

    const bool lowRate = h.version != 1;
    const int bitRate = kbps * 1000;
    if (h.layer == 1)
    {
        h.samplesPerFrame = 384;
        h.frameBytes = (12 * bitRate / h.sampleRate + padding) * 4;
    }
    else
    {
        h.samplesPerFrame = (h.layer == 3 && lowRate) ? 576 : 1152;
        h.frameBytes = (h.samplesPerFrame / 8) * bitRate / h.sampleRate + padding;
    }

    if (h.layer == 3)
        h.sideInfoBytes = lowRate ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32);

    return h;
}

juce::int64 MpegFrameScanner::findRun (juce::InputStream& in, juce::int64 from, int searchBytes)
{
    const auto total = in.getTotalLength();
    for (auto offset = from; offset <= from + searchBytes && offset + 4 <= total; ++offset)
    {
        const auto word = wordAt (in, offset);
        const auto first = word ? parseHeader (*word) : std::nullopt;
        if (! first)
            continue;

        juce::int64 end = 0;
        const int count = countAgreeing (in, offset, *first, runFrames, end);
        if (count >= runFrames || (count >= 2 && end == total))
            return offset;
    }
    return -1;
}

namespace
{
    constexpr juce::int64 maxTrailingJunkBytes = 16 * 1024;
}

MpegFrameScanner::Walk MpegFrameScanner::walk (juce::InputStream& in, juce::int64 firstFrame)
{
    Walk w;
    const auto word = wordAt (in, firstFrame);
    const auto first = word ? parseHeader (*word) : std::nullopt;
    if (! first)
    {
        w.brokenAt = firstFrame;
        return w;
    }

    w.first = *first;
    w.announcedFrames = announcedFrameCount (in, firstFrame, *first);

    juce::int64 end = 0;
    const auto frames = countAgreeing (in, firstFrame, *first, std::numeric_limits<int>::max(), end);
    w.audioFrames = frames - (w.announcedFrames >= 0 ? 1 : 0);

    const auto total = in.getTotalLength();
    const auto rest = total - end;
    // A last frame cut short by a few bytes is tolerated (it is how many encoders and downloads
    // leave files, and costs at most one frame); anything else that is neither a frame nor a tag
    // is a hole in the stream.
    const bool cutLastFrame = rest < maxFrameBytes && [&] {
        const auto next = wordAt (in, end);
        const auto h = next ? parseHeader (*next) : std::nullopt;
        return h && h->sameStreamAs (*first) && end + h->frameBytes > total;
    }();

    // Some tools leave padding or junk after the last frame; that is no hole as long as it is
    // short and no frames follow it (frames that resume after it mean a damaged middle).
    const bool trailingJunk = rest <= maxTrailingJunkBytes && findRun (in, end, (int) rest) < 0;

    w.intact = rest < 4 || isTrailingTag (in, end) || cutLastFrame || trailingJunk;
    if (! w.intact)
        w.brokenAt = end;
    return w;
}

juce::int64 MpegFrameScanner::id3v2Size (juce::InputStream& in)
{
    const auto start = in.getPosition();
    juce::uint8 h[10] = {};
    const bool isTag = in.read (h, 10) == 10 && h[0] == 'I' && h[1] == 'D' && h[2] == '3'
                    && h[3] != 0xff && h[4] != 0xff
                    && ((h[6] | h[7] | h[8] | h[9]) & 0x80) == 0;
    in.setPosition (start);
    if (! isTag)
        return 0;

    const juce::int64 body = ((juce::int64) h[6] << 21) | ((juce::int64) h[7] << 14) | ((juce::int64) h[8] << 7) | h[9];
    const bool hasFooter = (h[5] & 0x10) != 0;
    return 10 + body + (hasFooter ? 10 : 0);
}
}
