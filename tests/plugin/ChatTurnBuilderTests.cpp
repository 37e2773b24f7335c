/*
 * Exercises the static helpers that shape a chat turn: cleaning a reply into a title, the fixed
 * system prompts, turning image files into JPEG data URLs, and vetting audio files before upload.
 * The image tests write PNGs into a temporary directory, pass them through imageDataUrl, then
 * decode the base64 back into an image so they can check its size and pixels. The audio tests set
 * file sizes with truncate, so the size limit is tested at its exact boundary.
 */
#include "plugin/ChatTurnBuilder.h"
#include "service/OpenAIClient.h"
#include "support/TempDir.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <unistd.h>

TEST (ChatTurnBuilder, TitleCleanUp)
{
    // Each case pairs a raw reply with the title expected from it. Quotes, commas, periods,
    // question and exclamation marks and surrounding whitespace all go. A 60-character reply
    // becomes 47 characters plus "...", which is 50 in all. A 50-character reply passes untouched,
    // so only longer titles are cut. An empty reply stays empty.
    struct Case { juce::String reply, expected; };
    const Case cases[] = {
        { "\"Mixing Vocals, Fast!\"", "Mixing Vocals Fast" },
        { "  'Kick and Bass.'  \n", "Kick and Bass" },
        { "Why So Quiet?", "Why So Quiet" },
        { juce::String::repeatedString ("a", 60), juce::String::repeatedString ("a", 47) + "..." },
        { juce::String::repeatedString ("b", 50), juce::String::repeatedString ("b", 50) },
        { "", "" },
    };
    // Streaming the raw reply into the failure message makes a failing case name itself.
    for (auto& c : cases)
        EXPECT_EQ (OpenAIClient::cleanTitle (c.reply), c.expected) << c.reply;
}

TEST (ChatTurnBuilder, SystemPromptIsOneLineOfSixteenSentences)
{
    // Only anchors are checked: the opening, the ending, the absence of line breaks, and a few
    // fragments that straddle quotes and punctuation. Rewording inside the prompt leaves the test
    // passing, but a changed frame or a broken quoting style fails it.
    auto prompt = ChatTurnBuilder::systemPrompt();
    EXPECT_TRUE (prompt.startsWith ("You are Tonehaven, made by the Tonehaven team. The Tonehaven service supplies"));
    EXPECT_TRUE (prompt.endsWith ("belong on the individual tracks/stems in the session."));
    EXPECT_FALSE (prompt.containsChar ('\n'));
    EXPECT_TRUE (prompt.contains ("settings or presets (e.g. '"));
    EXPECT_TRUE (prompt.contains (" vocal chain', '"));
    EXPECT_TRUE (prompt.contains (" settings'), soundtracks"));
    EXPECT_TRUE (prompt.contains (juce::String::fromUTF8 ("explaining the tradeoff. Do not default")));

    // Unlike the main prompt, the audio-memory prompt spans lines. It must split into exactly 25,
    // the second must be blank, and the last is compared byte for byte, escape sequence included.
    auto audio = juce::StringArray::fromLines (ChatTurnBuilder::audioMemorySystemPrompt());
    EXPECT_EQ (audio.size(), 25);
    EXPECT_EQ (audio[1], "");
    EXPECT_EQ (audio[24], "  \xe2\x80\xa2 Output ONLY the bullets (no preamble, no headings).");
}

namespace
{
    // Drops everything up to and including "base64," and decodes the rest. A base64 failure
    // returns a null image, and bytes that no format recognises also load as an invalid image, so
    // callers check isValid before reading pixels.
    juce::Image decodeDataUrl (const juce::String& url)
    {
        juce::MemoryOutputStream bytes;
        if (! juce::Base64::convertFromBase64 (bytes, url.fromFirstOccurrenceOf ("base64,", false, false)))
            return {};
        return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
    }

    // Returns the file so a call can be nested inside imageDataUrl. The stream is destroyed when
    // the function returns, before the caller reads the file, so the PNG is flushed to disk by
    // then.
    juce::File writePng (const juce::File& file, const juce::Image& image)
    {
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }
}

TEST (ChatTurnBuilder, LargeTransparentImageArrivesAsSmallJpegOverWhite)
{
    testsupport::TempDir dir;
    // A 4000x1000 image is created cleared to transparent, and only its left half is painted red.
    // The expected 1024x256 result shows that the long side is scaled to 1024 and the 4:1 aspect
    // ratio is kept.
    juce::Image wide (juce::Image::ARGB, 4000, 1000, true);
    {
        juce::Graphics g (wide);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 2000, 1000); // right half stays fully transparent
    }
    auto url = ChatTurnBuilder::imageDataUrl (writePng (dir.file ("wide.png"), wide));
    ASSERT_TRUE (url.startsWith ("data:image/jpeg;base64,"));

    juce::MemoryOutputStream raw;
    juce::Base64::convertFromBase64 (raw, url.fromFirstOccurrenceOf ("base64,", false, false));
    // This guard keeps the two byte reads below inside the decoded payload.
    ASSERT_GT (raw.getDataSize(), 3u);
    EXPECT_EQ ((juce::uint8) static_cast<const char*> (raw.getData())[0], 0xff); // JPEG start-of-image
    EXPECT_EQ ((juce::uint8) static_cast<const char*> (raw.getData())[1], 0xd8);

    auto sent = decodeDataUrl (url);
    ASSERT_TRUE (sent.isValid());
    EXPECT_EQ (sent.getWidth(), 1024);
    EXPECT_EQ (sent.getHeight(), 256);
    // After scaling by 1024/4000, the red half ends near x=512. So x=900 samples the formerly
    // transparent half, which must come out near white, showing alpha is composited over white.
    // x=100 samples the red half. The loose thresholds allow for JPEG error.
    auto white = sent.getPixelAt (900, 128);
    EXPECT_GT (white.getRed(), 245);
    EXPECT_GT (white.getGreen(), 245);
    EXPECT_GT (white.getBlue(), 245);
    auto red = sent.getPixelAt (100, 128);
    EXPECT_GT (red.getRed(), 200);
    EXPECT_LT (red.getGreen(), 60);
}

TEST (ChatTurnBuilder, SmallImagesKeepTheirSizeAndUnreadableFilesGiveNothing)
{
    testsupport::TempDir dir;
    // The 300x1200 source becomes 256x1024. Scaling follows the longer side whichever axis it is
    // on: 1200 goes to 1024, and 300*1024/1200 = 256.
    juce::Image small (juce::Image::RGB, 300, 1200, true);
    auto url = ChatTurnBuilder::imageDataUrl (writePng (dir.file ("tall.png"), small));
    auto sent = decodeDataUrl (url);
    EXPECT_EQ (sent.getWidth(), 256);
    EXPECT_EQ (sent.getHeight(), 1024);

    // Text saved under a .png name and a path that does not exist both yield an empty string, not
    // an exception or a partial URL.
    dir.file ("not-an-image.png").replaceWithText ("hello");
    EXPECT_TRUE (ChatTurnBuilder::imageDataUrl (dir.file ("not-an-image.png")).isEmpty());
    EXPECT_TRUE (ChatTurnBuilder::imageDataUrl (dir.file ("missing.png")).isEmpty());

    // imagePart does not validate its URL, so "data:x" is enough to check the wrapper's type and
    // its "low" detail.
    auto part = ChatTurnBuilder::imagePart ("data:x");
    EXPECT_EQ (part["type"].toString(), "image_url");
    EXPECT_EQ (part["image_url"]["detail"].toString(), "low");
}

TEST (ChatTurnBuilder, AudioFileChecks)
{
    testsupport::TempDir dir;
    dir.file ("mix.WAV").replaceWithText ("RIFF");
    dir.file ("mix.mp3").replaceWithText ("ID3");
    dir.file ("mix.aiff").replaceWithText ("FORM");
    auto big = dir.file ("big.wav");
    big.create();
    // POSIX truncate grows the empty file to exactly maxAudioBytes + 1 bytes without writing
    // content. limit.mp3 gets exactly maxAudioBytes, which is accepted below, so the limit is
    // inclusive.
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), ChatTurnBuilder::maxAudioBytes + 1), 0);
    auto limit = dir.file ("limit.mp3");
    limit.create();
    ASSERT_EQ (::truncate (limit.getFullPathName().toRawUTF8(), ChatTurnBuilder::maxAudioBytes), 0);

    // The format is reported even on failure. The .aiff file reports "wav" and the missing file
    // still reports "mp3" from its extension. The reason is empty whenever ok is true. "mix.WAV"
    // passes, so the extension match ignores case. The files hold only a few marker bytes, so
    // these cases pass or fail on extension, existence and size rather than on the audio content.
    struct Case { const char* name; bool ok; const char* format; const char* reason; };
    const Case cases[] = {
        { "mix.WAV",   true,  "wav", "" },
        { "mix.mp3",   true,  "mp3", "" },
        { "limit.mp3", true,  "mp3", "" },
        { "big.wav",   false, "wav", "WAV file exceeds 50MB limit (50MB)" },
        { "mix.aiff",  false, "wav", "Unsupported audio format: .aiff (only MP3 and WAV supported)" },
        { "gone.mp3",  false, "mp3", "Audio file does not exist" },
    };
    for (auto& c : cases)
    {
        auto check = ChatTurnBuilder::checkAudioFile (dir.file (c.name));
        EXPECT_EQ (check.ok, c.ok) << c.name;
        EXPECT_EQ (check.format, c.format) << c.name;
        EXPECT_EQ (check.reason, c.reason) << c.name;
    }

    // audioPart writes a fixed pending marker as storage_path. The upload step later swaps in the
    // real path, as ChatTurn's WAV test checks.
    auto part = ChatTurnBuilder::audioPart ("wav");
    EXPECT_EQ (part["input_audio"]["storage_path"].toString(), "__TONEHAVEN_AUDIO_PENDING__");
    EXPECT_EQ (part["input_audio"]["format"].toString(), "wav");
}
