#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Text from bytes that came from outside (the network, files on disk). JUCE builds strings from
    UTF-8 bytes without checking them, and its character iterator then trusts every lead byte: a
    sequence cut short at the end of the text makes every later reader step past the string's
    end. These functions replace each malformed sequence with U+FFFD first, so the strings they
    return are always well-formed. Any thread. */
namespace Utf8Text
{
    juce::String fromBytes (const void* data, size_t size);
    /** Reads the stream to its end. */
    juce::String readAll (juce::InputStream& stream);
    /** The whole file, or an empty string when it cannot be read. */
    juce::String loadFile (const juce::File& file);
}
