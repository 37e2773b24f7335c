/*
 * Bytes are checked against UTF-8's well-formedness rules, and each byte that cannot start a valid
 * sequence becomes U+FFFD. Valid runs are copied untouched. Input with no faults is never copied;
 * it goes straight to juce::String::fromUTF8.
 */
#include "base/Utf8Text.h"

#include <string>

namespace Utf8Text
{
    namespace
    {
        /** Length of the well-formed sequence at p (1–4), or 0 when it is malformed: a stray
            continuation byte, a lead byte without all its continuations, an overlong form, a
            surrogate or a value above U+10FFFF. */
        size_t wellFormedLength (const unsigned char* p, size_t left)
        {
            const auto c = p[0];
            if (c < 0x80)
                return 1;
            size_t length = 0;
            // low and high bound the second byte: E0 needs A0–BF (no overlongs), ED needs 80–9F
            // (no surrogates), F0 needs 90–BF (no overlongs) and F4 needs 80–8F (nothing above
            // U+10FFFF).
            unsigned char low = 0x80, high = 0xbf;
            if (c >= 0xc2 && c <= 0xdf)      length = 2;
            else if (c == 0xe0)              { length = 3; low = 0xa0; }
            else if (c == 0xed)              { length = 3; high = 0x9f; }
            else if (c >= 0xe1 && c <= 0xef) length = 3;
            else if (c == 0xf0)              { length = 4; low = 0x90; }
            else if (c == 0xf4)              { length = 4; high = 0x8f; }
            else if (c >= 0xf1 && c <= 0xf3) length = 4;
            else                             return 0;

            // left is tested first, so p[1] is never read past the end of the buffer.
            if (left < length || p[1] < low || p[1] > high)
                return 0;
            for (size_t i = 2; i < length; ++i)
                if ((p[i] & 0xc0) != 0x80)
                    return 0;
            return length;
        }
    }

    juce::String fromBytes (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        if (bytes == nullptr || size == 0)
            return {};

        std::string clean;
        size_t copiedUpTo = 0, at = 0;
        while (at < size)
        {
            const auto length = wellFormedLength (bytes + at, size - at);
            if (length > 0)
            {
                at += length;
                continue;
            }
            // The buffer is allocated only once the first fault appears.
            if (clean.empty())
                clean.reserve (size + 16);
            clean.append (reinterpret_cast<const char*> (bytes + copiedUpTo), at - copiedUpTo);
            clean.append ("\xef\xbf\xbd");
            // Only one byte is skipped, so a cut-short sequence yields one replacement per byte.
            // For example, a trailing E2 82 becomes two U+FFFD: the lead fails the length check,
            // then 82 fails as a stray continuation.
            copiedUpTo = ++at;
        }
        // copiedUpTo stays 0 only when no replacement was made, since each replacement moves it to
        // at least 1.
        if (copiedUpTo == 0)
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);
        clean.append (reinterpret_cast<const char*> (bytes + copiedUpTo), size - copiedUpTo);
        return juce::String::fromUTF8 (clean.data(), (int) clean.size());
    }

    juce::String readAll (juce::InputStream& stream)
    {
        juce::MemoryBlock block;
        stream.readIntoMemoryBlock (block);
        return fromBytes (block.getData(), block.getSize());
    }

    juce::String loadFile (const juce::File& file)
    {
        juce::MemoryBlock block;
        // An unreadable file gives the same empty string as an empty one.
        if (! file.loadFileAsData (block))
            return {};
        return fromBytes (block.getData(), block.getSize());
    }
}
