// The event-stream reader: bytes from the network in arbitrary pieces.
#include "service/SseStreamParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    SseStreamParser parser ("fuzz-model", true);
    // The first byte decides how the rest is cut into network reads.
    const std::size_t step = size > 0 ? 1 + data[0] % 64 : 1;
    juce::String text;
    for (std::size_t at = size > 0 ? 1 : 0; at < size; at += step)
    {
        parser.append (data + at, std::min (step, size - at));
        while (parser.takeLine (text)) {}
        if (parser.isOverflowing())
            break;
    }
    return 0;
}
