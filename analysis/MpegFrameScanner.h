#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Tonehaven
{
    /** Reads the frame structure of an MPEG audio stream (layers I to III, MPEG-1, 2 and 2.5)
        without decoding it. Each frame header gives the frame's size, so a real stream is a chain
        of headers that agree on version, layer, sample rate and channel count and ends at the end
        of the file or at a tag. MPEG decoders resynchronise over damaged data and skip or invent
        audio there, and a lenient one accepts almost any bytes as frames; walking the chain first
        tells a stream from noise and a whole stream from a damaged one, and gives the number of
        samples it holds.

        Threading: stateless; the stream passed in is used by the calling thread only. */
    class MpegFrameScanner
    {
    public:
        struct Header
        {
            int version = 1;     // 1, 2, or 25 for MPEG-2.5
            int layer = 3;
            int sampleRate = 0;
            int channels = 0;
            int frameBytes = 0;
            int samplesPerFrame = 0;
            int sideInfoBytes = 0;  // layer III only

            /** Frames of one stream keep these; bit rate and padding may change. */
            bool sameStreamAs (const Header& other) const noexcept;
        };

        /** The header encoded in these four bytes (big-endian word), or nothing when they are not
            a usable header (no sync, reserved values, free-format bit rate). */
        static std::optional<Header> parseHeader (juce::uint32 word) noexcept;

        /** Where the first run of consecutive agreeing frames starts, searching start offsets from
            `from` up to `from + searchBytes`; -1 when there is none. A run is four frames, or at
            least two that end exactly at the end of the stream. */
        static juce::int64 findRun (juce::InputStream& in, juce::int64 from, int searchBytes);

        struct Walk
        {
            /** The chain reached the end of the stream or a trailing tag without a gap. */
            bool intact = false;
            /** Where the chain broke off when it is not intact. */
            juce::int64 brokenAt = -1;
            /** Frames carrying audio (a leading Xing/Info frame is not audio). */
            juce::int64 audioFrames = 0;
            /** The frame count the Xing/Info frame announces, or -1 when there is none. */
            juce::int64 announcedFrames = -1;
            Header first;

            juce::int64 audioSamples() const noexcept { return audioFrames * first.samplesPerFrame; }
        };

        /** Follows the chain from the frame at firstFrame to the end of the stream. */
        static Walk walk (juce::InputStream& in, juce::int64 firstFrame);

        /** Size of the ID3v2 tag at the current position (header and footer included), 0 when
            there is none. Leaves the position where it was. */
        static juce::int64 id3v2Size (juce::InputStream& in);
    };
}
