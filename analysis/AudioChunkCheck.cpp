#include "analysis/AudioChunkCheck.h"

#include <cstring>

namespace Tonehaven
{
namespace
{
    // The container's own header: signature, size, form type.
    constexpr juce::int64 firstChunkOffset = 12;
    constexpr juce::int64 chunkHeaderBytes = 8;
    // Enough for any real file; a stream of empty chunks past it is left to the reader.
    constexpr int mostChunksChecked = 100000;

    juce::String printableId (const char id[4])
    {
        juce::String s;
        for (int i = 0; i < 4; ++i)
            s << (id[i] >= 0x20 && id[i] < 0x7f ? juce::String::charToString ((juce::juce_wchar) id[i]) : juce::String ("?"));
        return s.trimEnd();
    }
}

juce::String AudioChunkCheck::findOverlongChunk (juce::InputStream& in, Layout layout)
{
    const bool bigEndian = layout == Layout::formAiff;
    const char* const samplesId = bigEndian ? "SSND" : "data";
    const char* const formatId = bigEndian ? "COMM" : "fmt ";
    const auto total = in.getTotalLength();

    juce::String problem;
    auto position = firstChunkOffset;
    for (int i = 0; i < mostChunksChecked && position + chunkHeaderBytes <= total; ++i)
    {
        char id[4];
        if (! in.setPosition (position) || in.read (id, 4) != 4)
            break;
        const auto size = (juce::int64) (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());
        const auto remaining = total - position - chunkHeaderBytes;

        if (std::memcmp (id, samplesId, 4) == 0)
        {
            // RF64 announces its data size elsewhere; a cut data chunk is the reader's to report.
            if (size == 0xffffffff || size > remaining)
                break;
        }
        else if (std::memcmp (id, formatId, 4) == 0 || std::memcmp (id, "ds64", 4) == 0)
        {
            // Read field by field; a file cut inside them is one the reader cannot open.
            if (size > remaining)
                break;
        }
        else if (size > remaining)
        {
            problem = "its " + printableId (id) + " chunk announces " + juce::String (size) + " bytes where "
                      + juce::String (remaining) + " remain";
            break;
        }

        // Chunks start on even offsets.
        position += chunkHeaderBytes + size + (size & 1);
    }

    in.setPosition (0);
    return problem;
}
}
