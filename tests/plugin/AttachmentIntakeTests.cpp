/*
 * Tests how dropped files are checked before they join a chat message, and how rejections are
 * worded. Further tests cover sizes and lengths shown to the user, refusing to mix audio with
 * images, caching images by content, and reading and writing the audio consent file. The helpers
 * below make zero-filled files of any size and silent WAVs of any length in a TempDir. That way
 * each size and duration limit can be hit exactly without real media.
 */
#include "analysis/TestAudio.h"
#include "plugin/attach/AttachmentFiles.h"
#include "plugin/attach/AttachmentIntake.h"
#include "store/AudioConsent.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>

using testsupport::TempDir;

namespace
{
    // juce::FileOutputStream writes after any existing content, so the position is reset and the
    // file truncated first. A name reused within a test then gets exactly size bytes.
    juce::File touch (const TempDir& dir, const juce::String& name, juce::int64 size = 100)
    {
        auto f = dir.file (name);
        juce::FileOutputStream out (f);
        out.setPosition (0);
        out.truncate();
        // The zero buffer is capped at 1 MiB, and larger files are written in pieces. A 2.5 MiB
        // file takes two 1 MiB writes and one 0.5 MiB write, without a buffer as large as the
        // file.
        juce::MemoryBlock zeros ((size_t) juce::jmin<juce::int64> (size, 1 << 20), true);
        for (juce::int64 written = 0; written < size;)
        {
            const auto n = juce::jmin<juce::int64> ((juce::int64) zeros.getSize(), size - written);
            out.write (zeros.getData(), (size_t) n);
            written += n;
        }
        return f;
    }

    juce::File wavOfSeconds (const TempDir& dir, const juce::String& name, double seconds)
    {
        auto f = dir.file (name);
        // At 8000 Hz mono, 421 s is 3,368,000 samples and 420 s is 3,360,000, so the test lengths
        // fall one second on each side of the 7:00 limit. The 16-bit files stay near 6.7 MB.
        const int rate = 8000;
        testaudio::writeWav (f, testaudio::generate (1, (int) (seconds * rate), [] (int, int) { return 0.0; }), rate,
                             testaudio::Encoding::pcm16);
        return f;
    }

    juce::StringArray pathsOf (std::initializer_list<juce::File> files)
    {
        juce::StringArray paths;
        for (auto& f : files)
            paths.add (f.getFullPathName());
        return paths;
    }

    // A duration reader that never finds a length, for decisions where a file's length plays no
    // part.
    std::optional<double> noDuration (const juce::File&) { return std::nullopt; }
}

TEST (AttachmentFormat, BytesAndDurationsReadAsTheUserSeesThem)
{
    // 10 * 1024 + 100 is 10,340 bytes, which shows as "10 KB". 1,048,575 bytes shows as "1024 KB"
    // rather than "1023 KB", so KB values are rounded to nearest. MB starts at exactly 1,048,576
    // and keeps one decimal, so one byte over 50 MB still reads "50.0 MB".
    const std::pair<juce::int64, const char*> bytes[] = {
        { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1 KB" }, { 10 * 1024 + 100, "10 KB" },
        { 1048575, "1024 KB" }, { 1048576, "1.0 MB" }, { 20971520, "20.0 MB" }, { 52428800, "50.0 MB" },
        { 52428801, "50.0 MB" }, { 1572864, "1.5 MB" },
    };
    for (const auto& [n, text] : bytes)
        EXPECT_EQ (AttachmentFiles::formatBytesHuman (n), text) << n;

    // 59.5 s reads "1:00", so seconds round to nearest. 3600 s reads "60:00", so minutes don't
    // roll into hours. Negative, NaN and infinite lengths all read "0:00".
    const std::pair<double, const char*> durations[] = {
        { 0.0, "0:00" }, { 9.4, "0:09" }, { 59.5, "1:00" }, { 420.0, "7:00" }, { 421.0, "7:01" },
        { 3600.0, "60:00" }, { -1.0, "0:00" }, { std::nan (""), "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
    };
    for (const auto& [s, text] : durations)
        EXPECT_EQ (AttachmentFiles::formatDurationHuman (s), text) << s;
}

TEST (AttachmentIntake, SixImagesAttachFourAndReportTheOtherTwoInOneDialog)
{
    TempDir dir;
    juce::StringArray paths;
    for (int i = 1; i <= 6; ++i)
        paths.add (touch (dir, "shot" + juce::String (i) + ".png").getFullPathName());

    // The first four paths, in the order given, are accepted. The two after them are rejected for
    // the limit.
    const auto outcome = AttachmentIntake::decide (paths, {}, noDuration);
    EXPECT_FALSE (outcome.mixingRefused);
    ASSERT_EQ (outcome.accepted.size(), 4u);
    EXPECT_EQ (outcome.accepted[3].file.getFileName(), "shot4.png");

    // Several rejections share one dialog, with a count in the title and one "- name: reason" line
    // per file, joined without a trailing newline.
    const auto [title, text] = AttachmentIntake::rejectionDialog (outcome.rejections);
    EXPECT_EQ (title, "2 files couldn't be attached");
    EXPECT_EQ (text, "- shot5.png: Only 4 images can be attached per message. Send the rest in a follow-up message.\n"
                     "- shot6.png: Only 4 images can be attached per message. Send the rest in a follow-up message.");

    // Images already on the message count too.
    const auto more = AttachmentIntake::decide (pathsOf ({ dir.file ("shot1.png") }), { 4, false }, noDuration);
    EXPECT_TRUE (more.accepted.empty());
    ASSERT_EQ (more.rejections.size(), 1u);
}

TEST (AttachmentIntake, EachCheckGivesItsOwnReasonInOrder)
{
    TempDir dir;
    // The upper-case ".PNG" is still taken as an image, so extensions are compared without case.
    const auto bigImage = touch (dir, "huge.PNG", AttachmentIntake::maxImageBytes + 1);
    const auto bigMp3 = touch (dir, "long set.mp3", AttachmentIntake::maxAudioBytes + 1);
    const auto flac = touch (dir, "master.flac");
    const auto text = touch (dir, "notes.txt");
    const auto longWav = wavOfSeconds (dir, "album side.wav", 421.0);
    const auto exactWav = wavOfSeconds (dir, "seven.wav", 420.0);

    struct Case
    {
        juce::File file;
        AttachmentIntake::Current current;
        const char* reason;  // nullptr: accepted
    };
    // Each row attaches one file on its own, so exactly one outcome is expected. The size in the
    // message is rounded the same way as in formatBytesHuman, which is why one byte over 20 MB
    // still reads "20.0 MB".
    const Case cases[] = {
        { bigImage, {}, "Image is too large (20.0 MB). Maximum is 20.0 MB." },
        { bigMp3, {}, "MP3 is too large (50.0 MB). Maximum is 50.0 MB." },
        { flac, {}, "Unsupported file type. Supported formats: PNG, JPG, JPEG, WEBP, WAV, MP3." },
        { text, {}, "Unsupported file type. Supported formats: PNG, JPG, JPEG, WEBP, WAV, MP3." },
        { longWav, {}, "WAV is too long (7:01). Maximum is 7:00." },
        { exactWav, {}, nullptr },
        { exactWav, { 0, true }, "Only one audio file can be attached per message." },
        // Too long is reported before the one-audio-file rule.
        { longWav, { 0, true }, "WAV is too long (7:01). Maximum is 7:00." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto outcome = AttachmentIntake::decide (pathsOf ({ c.file }), c.current, AttachmentIntake::readDuration);
        if (c.reason == nullptr)
        {
            ASSERT_EQ (outcome.accepted.size(), 1u);
            EXPECT_EQ (outcome.accepted[0].kind, AttachmentIntake::Kind::audio);
            EXPECT_TRUE (outcome.rejections.empty());
            continue;
        }
        EXPECT_TRUE (outcome.accepted.empty());
        ASSERT_EQ (outcome.rejections.size(), 1u);
        EXPECT_EQ (outcome.rejections[0].reason, c.reason);
        // With a single rejection, the title quotes the file's name and the message is the bare
        // reason, with no "- name:" prefix.
        const auto [title, message] = AttachmentIntake::rejectionDialog (outcome.rejections);
        EXPECT_EQ (title, "Couldn't attach \"" + c.file.getFileName() + "\"");
        EXPECT_EQ (message, c.reason);
    }

    // A missing file is passed over without a word; two mixes in one drop keep the first.
    const auto twoMixes = AttachmentIntake::decide (pathsOf ({ dir.file ("gone.wav"), exactWav, dir.file ("seven.wav") }), {},
                                                    AttachmentIntake::readDuration);
    ASSERT_EQ (twoMixes.accepted.size(), 1u);
    ASSERT_EQ (twoMixes.rejections.size(), 1u);
    EXPECT_EQ (twoMixes.rejections[0].reason, "Only one audio file can be attached per message.");

    // An audio file no reader can open is taken without a duration check; its analysis will say so.
    const auto notAudio = touch (dir, "broken.wav", 5000);
    EXPECT_EQ (AttachmentIntake::decide (pathsOf ({ notAudio }), {}, AttachmentIntake::readDuration).accepted.size(), 1u);
}

TEST (AttachmentIntake, AudioAndImagesNeverShareAMessage)
{
    TempDir dir;
    const auto png = touch (dir, "eq.png");
    const auto wav = wavOfSeconds (dir, "mix.wav", 1.0);

    struct Case
    {
        juce::StringArray paths;
        AttachmentIntake::Current current;
    };
    // The mix is refused in three ways: both kinds in one drop, an image onto a message with
    // audio, and audio onto a message with two images. Each case refuses the whole drop, with
    // nothing accepted and nothing listed as rejected.
    const Case cases[] = {
        { pathsOf ({ png, wav }), {} },
        { pathsOf ({ png }), { 0, true } },
        { pathsOf ({ wav }), { 2, false } },
    };
    for (const auto& c : cases)
    {
        const auto outcome = AttachmentIntake::decide (c.paths, c.current, noDuration);
        EXPECT_TRUE (outcome.mixingRefused);
        EXPECT_TRUE (outcome.accepted.empty());
        EXPECT_TRUE (outcome.rejections.empty());
    }

    // Without consent the audio is left out and the rest goes on as its own drop.
    EXPECT_EQ (AttachmentIntake::withoutAudio (pathsOf ({ wav, png, dir.file ("a.FLAC"), dir.file ("b.m4a") })),
               pathsOf ({ png }));
}

TEST (AttachmentImageCache, TheSamePictureIsStoredOnceUnderItsContentName)
{
    TempDir dir;
    const auto cache = dir.file ("cache/images");
    auto original = dir.file ("Screen Shot.PNG");
    ASSERT_TRUE (original.replaceWithText ("a picture's bytes"));

    // The second call uses a new File for the same path, and gets the same cache file back instead
    // of a second copy.
    const auto first = AttachmentFiles::copyImageIntoAttachmentCache (original, cache);
    const auto second = AttachmentFiles::copyImageIntoAttachmentCache (dir.file ("Screen Shot.PNG"), cache);
    EXPECT_EQ (first, second);
    EXPECT_EQ (first.getParentDirectory(), cache);
    // Named by the MD5 of the bytes ("a picture's bytes"), lower-case, with the extension lower-cased.
    EXPECT_EQ (first.getFileName(), juce::MD5 (juce::String ("a picture's bytes").toUTF8()).toHexString() + ".png");
    EXPECT_EQ (first.loadFileAsString(), "a picture's bytes");
    EXPECT_EQ (cache.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    // The ".*" pattern looks for hidden entries, which would be left if a partly written copy
    // wasn't renamed or removed.
    EXPECT_EQ (cache.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0) << "no staging file left";

    // A copy of another size under the content's name (an interrupted copy of old) is replaced.
    ASSERT_TRUE (first.replaceWithText ("a pict"));
    EXPECT_EQ (AttachmentFiles::copyImageIntoAttachmentCache (original, cache).loadFileAsString(), "a picture's bytes");

    // Nothing to copy: the path comes back as it was.
    EXPECT_EQ (AttachmentFiles::copyImageIntoAttachmentCache (dir.file ("gone.png"), cache), dir.file ("gone.png"));
}

TEST (AudioConsentFile, OnlyAnObjectWithGrantedTrueCounts)
{
    TempDir dir;
    const auto file = dir.file ("profile/audio_consent.json");
    // The folder doesn't exist yet, so a missing file must read as not granted.
    EXPECT_FALSE (AudioConsent::isGranted (file));

    // Only a JSON object whose "granted" is the boolean true counts. A string "true", an array,
    // truncated JSON and an empty file all read as not granted.
    const std::pair<const char*, bool> cases[] = {
        { "{\"granted\": true, \"granted_time\": 1, \"version\": 1}", true },
        { "{\"granted\": true}", true },
        { "{\"granted\": false}", false },
        { "{\"granted\": \"true\"}", false },
        { "[true]", false },
        { "{\"granted\": tru", false },
        { "", false },
    };
    file.getParentDirectory().createDirectory();
    for (const auto& [text, granted] : cases)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        EXPECT_EQ (AudioConsent::isGranted (file), granted) << text;
    }

    // The folder is removed first, so grant must create the parent directory itself.
    file.getParentDirectory().deleteRecursively();
    ASSERT_TRUE (AudioConsent::grant (file, 1765600000123));
    EXPECT_TRUE (AudioConsent::isGranted (file));
    const auto saved = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ ((juce::int64) saved["granted_time"], 1765600000123);
    EXPECT_EQ ((int) saved["version"], 1);
    struct stat st {};
    ASSERT_EQ (stat (file.getFullPathName().toRawUTF8(), &st), 0);
    // Only the owner may read or write the saved consent, with permission bits 0600.
    EXPECT_EQ (st.st_mode & 0777, 0600u);
}
