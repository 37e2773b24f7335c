#pragma once

#include <juce_core/juce_core.h>

namespace Tonehaven
{
    /** Tells which kind of audio file a stream holds from its content alone, never from its name
        and never by letting decoders guess: the framework's MP3 decoder, tried last, takes almost
        any bytes for audio. Containers are known by their signatures (RIFF/RF64/BW64 WAVE,
        FORM AIFF/AIFC, fLaC, OggS); an MPEG audio stream by an optional ID3v2 tag followed by a
        run of frame headers that agree with each other.

        Threading: stateless; the stream passed in is used by the calling thread only. */
    class AudioContentSniffer
    {
    public:
        enum class Kind { unknown, wav, aiff, flac, ogg, mpeg };

        struct Result
        {
            Kind kind = Kind::unknown;
            /** For an MPEG stream, the offset of its first frame; -1 otherwise. */
            juce::int64 firstFrame = -1;
        };

        /** Reads what it needs from the start of the stream and puts the position back to 0. */
        static Result identify (juce::InputStream& in);
    };
}
