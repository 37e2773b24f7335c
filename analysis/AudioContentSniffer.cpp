/*
 * Reads 12 bytes and matches container signatures. Only when none matches, or the stream is
 * shorter, does it skip an ID3v2 tag and look for a run of MPEG frames within 4096 bytes after it.
 * The position is put back to 0 before returning.
 */
#include "analysis/AudioContentSniffer.h"

#include "analysis/MpegFrameScanner.h"

#include <cstring>

namespace Tonehaven
{
namespace
{
    // Encoders and taggers sometimes leave padding between the tag and the first frame.
    constexpr int mpegSearchBytes = 4096;

    bool is (const char* bytes, int offset, const char* tag)
    {
        // Compares strlen(tag) bytes from offset; the callers stay inside the 12-byte head, at
        // most offset 8 plus 4.
        return std::memcmp (bytes + offset, tag, std::strlen (tag)) == 0;
    }

    AudioContentSniffer::Kind containerOf (const char (&head)[12])
    {
        using Kind = AudioContentSniffer::Kind;
        if ((is (head, 0, "RIFF") || is (head, 0, "RF64") || is (head, 0, "BW64")) && is (head, 8, "WAVE"))
            return Kind::wav;
        if (is (head, 0, "FORM") && (is (head, 8, "AIFF") || is (head, 8, "AIFC")))
            return Kind::aiff;
        if (is (head, 0, "fLaC"))
            return Kind::flac;
        if (is (head, 0, "OggS"))
            return Kind::ogg;
        return Kind::unknown;
    }
}

AudioContentSniffer::Result AudioContentSniffer::identify (juce::InputStream& in)
{
    Result result;
    in.setPosition (0);

    // A stream shorter than 12 bytes skips the container test and goes straight to the MPEG
    // search.
    char head[12] = {};
    if (in.read (head, (int) sizeof (head)) == (int) sizeof (head))
        result.kind = containerOf (head);

    if (result.kind == Kind::unknown)
    {
        // The header read moved the position; the tag size is measured from the start.
        in.setPosition (0);
        const auto tagBytes = MpegFrameScanner::id3v2Size (in);
        const auto frame = MpegFrameScanner::findRun (in, tagBytes, mpegSearchBytes);
        // A negative offset means no run of agreeing frames was found, so the kind stays unknown.
        if (frame >= 0)
        {
            result.kind = Kind::mpeg;
            result.firstFrame = frame;
        }
    }

    in.setPosition (0);
    return result;
}
}
