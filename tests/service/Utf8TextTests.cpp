// Text from outside bytes: malformed UTF-8 becomes U+FFFD, so nothing later reads past a string.
#include "base/Utf8Text.h"
#include "service/SseStreamParser.h"

#include <gtest/gtest.h>

#include <string>

TEST (Utf8Text, MalformedSequencesBecomeReplacementCharacters)
{
    const std::string fffd = "\xef\xbf\xbd";
    struct Case { const char* name; std::string in, out; };
    const Case cases[] = {
        { "plain", "LUFS -14", "LUFS -14" },
        { "well-formed multibyte", "\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\x9b", "\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\x9b" },
        { "four-byte lead cut at the end", "ok\xf7", "ok" + fffd },
        { "three-byte lead cut at the end", "ok\xe6\x97", "ok" + fffd + fffd },
        { "stray continuation", "a\x80" "b", "a" + fffd + "b" },
        { "overlong slash", "\xc0\xaf", fffd + fffd },
        { "surrogate", "\xed\xa0\x80", fffd + fffd + fffd },
        { "above U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "lead followed by ascii", "\xe6" "abc", fffd + "abc" },
    };
    for (const auto& c : cases)
    {
        const auto text = Utf8Text::fromBytes (c.in.data(), c.in.size());
        EXPECT_EQ (std::string (text.toRawUTF8()), c.out) << c.name;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8())) << c.name;
    }
}

TEST (Utf8Text, AStreamedLineEndingInACutCharacterIsReadSafely)
{
    // Found by fuzzing the event-stream reader: a data line whose last byte opens a four-byte
    // character made the JSON reader step past the end of the line's string.
    const std::string stream = "data: {\"choices\":[{\"delta\":{\"content\":\"Cut 2 dB\"}}]}\xf7\n\ndata: [DONE]\n\n";
    SseStreamParser parser ("m", false);
    parser.append (stream.data(), stream.size());
    juce::String text;
    while (parser.takeLine (text)) {}
    EXPECT_TRUE (parser.isDone());
}
