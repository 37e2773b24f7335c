// The markdown parser: whole answers, and the same text as it streams in, in two segments.
#include "base/Utf8Text.h"
#include "ui/markdown/SimpleMarkdownParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Answers reach the parser as text made from the network's bytes the same way.
    const auto text = Utf8Text::fromBytes (data, size);
    const bool user = size > 0 && (data[0] & 1) != 0;
    SimpleMarkdownParser::parseMarkdownForStreaming (text, user, false, 0, false);
    SimpleMarkdownParser::parseTablesOnly (text, user);
    const auto half = text.length() / 2;
    SimpleMarkdownParser::parseMarkdownForStreaming (text.substring (half), user, half > 0, (int) (size % 7), (size & 2) != 0);
    return 0;
}
