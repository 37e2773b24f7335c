#include "analysis/AudioAnalyzer.h"
#include "analysis/TestAudio.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace testaudio;
using Tonehaven::AudioMeasurements;

namespace
{
    /** Every figure of a failed record is at its default. */
    void expectFailure (const AudioMeasurements& m, const char* error)
    {
        AudioMeasurements expected;
        expected.error = error;
        EXPECT_FALSE (m.valid);
        EXPECT_EQ (m.error, error);
        EXPECT_EQ (m.toJsonString(), expected.toJsonString());
    }

    class AnalyzerInput : public ::testing::Test
    {
    protected:
        testsupport::TempDir dir;

        juce::File writeTone (const juce::String& name, double seconds, double rate = 44100.0, int channels = 2)
        {
            auto file = dir.file (name);
            writeWav (file, generate (channels, (int) (seconds * rate), [rate] (int, int i) { return sine (1000.0, 0.3, rate, i); }),
                      rate, Encoding::pcm16);
            return file;
        }
    };
}

TEST_F (AnalyzerInput, FilesThatCannotBeAnalysed)
{
    expectFailure (Tonehaven::analyzeAudioFileSync (dir.file ("missing.wav"), nullptr), "file does not exist");
    expectFailure (Tonehaven::analyzeAudioFileSync (dir.path(), nullptr), "file does not exist");

    auto text = dir.file ("notes.wav");
    text.replaceWithText (juce::String::repeatedString ("this is not audio\n", 200));
    expectFailure (Tonehaven::analyzeAudioFileSync (text, nullptr), "unable to open / decode audio file");

    auto empty = dir.file ("empty.wav");
    empty.create();
    expectFailure (Tonehaven::analyzeAudioFileSync (empty, nullptr), "unable to open / decode audio file");

    auto noSamples = dir.file ("nosamples.wav");
    writeWav (noSamples, Channels (2), 44100.0, Encoding::pcm16);
    expectFailure (Tonehaven::analyzeAudioFileSync (noSamples, nullptr), "audio file has no playable samples");
}

TEST_F (AnalyzerInput, TruncatedFiles)
{
    auto whole = writeTone ("whole.wav", 3.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));

    // the header announces more sample data than the file holds
    auto cut = dir.file ("cut.wav");
    cut.replaceWithData (bytes.getData(), bytes.getSize() * 2 / 3);
    expectFailure (Tonehaven::analyzeAudioFileSync (cut, nullptr), "read error mid-file");

    // cut inside the header
    auto header = dir.file ("header.wav");
    header.replaceWithData (bytes.getData(), 20);
    expectFailure (Tonehaven::analyzeAudioFileSync (header, nullptr), "unable to open / decode audio file");

    // the original is untouched and still reads
    EXPECT_TRUE (Tonehaven::analyzeAudioFileSync (whole, nullptr).valid);
}

namespace
{
    /** An AIFF file whose header says what the case needs, followed by dataBytes of silence.
        ssndBytes is the sample data size the SSND chunk announces (0: the true size). */
    juce::MemoryBlock aiff (int channels, juce::uint32 frames, int bits, int dataBytes, juce::uint32 ssndBytes = 0)
    {
        juce::MemoryOutputStream out;
        const auto ssndSize = 8 + (ssndBytes != 0 ? ssndBytes : (juce::uint32) dataBytes);
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) (4 + 26 + 8 + ssndSize));
        out.write ("AIFF", 4);
        out.write ("COMM", 4);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian ((int) frames);
        out.writeShortBigEndian ((short) bits);
        const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, sizeof (rate44100));
        out.write ("SSND", 4);
        out.writeIntBigEndian ((int) ssndSize);
        out.writeIntBigEndian (0); // offset
        out.writeIntBigEndian (0); // block size
        out.writeRepeatedByte (0, (size_t) dataBytes);
        return out.getMemoryBlock();
    }
}

namespace
{
    /** A stereo 16-bit WAV file: its format chunk, then one chunk with the given id announcing
        announcedBytes and holding heldBytes of zeros. */
    juce::MemoryBlock wavWithChunk (const char* id, juce::uint32 announcedBytes, int heldBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (4 + 24 + 8 + heldBytes);
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (44100);
        out.writeInt (44100 * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write (id, 4);
        out.writeInt ((int) announcedBytes);
        out.writeRepeatedByte (0, (size_t) heldBytes);
        return out.getMemoryBlock();
    }

    /** An AIFF file with its sample chunk followed by an INST chunk announcing announcedBytes
        and holding heldBytes of zeros. */
    juce::MemoryBlock aiffWithInstrumentChunk (juce::uint32 announcedBytes, int heldBytes)
    {
        juce::MemoryOutputStream out;
        out << aiff (2, 100, 16, 400);
        out.write ("INST", 4);
        out.writeIntBigEndian ((int) announcedBytes);
        out.writeRepeatedByte (0, (size_t) heldBytes);
        return out.getMemoryBlock();
    }
}

namespace
{
    /** Found by the fuzzer: 176 bytes of FLAC announcing 4,096 s of 8-channel audio whose
        metadata runs to the end of the file, so the decoder meets the end before any frame. */
    juce::MemoryBlock flacEndingInItsMetadata()
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString ("664c614300000022000000f50123232323232323ff232323c823232323fb52649e0df16007c60b7ec894"
                                 "00000d2000002d05901f160d7b4240008000000034000010c60b7ec89000000d20000001062021160d"
                                 "7b42db892cb16a7e518e54d2aab4bffffff2c77dff8bbf149852e5f8ea9a9bf940fffb40f2f2f2f2f2"
                                 "f2f2f2f2f2f2f2fbf2f2f2f2f2f2f2f2f2f2f2f2f2e7f7e951e943e9f9eaa6ead2ec1f62f83ff765fa"
                                 "29f97afc18fb9ffe0bfdcd");
        return bytes;
    }
}

namespace
{
    /** Found by the fuzzer: 349 bytes of FLAC announcing 4,096 s of stereo audio; its decoder
        stops finding frames without meeting the end of the file. */
    juce::MemoryBlock flacAnnouncingMoreThanFramesCanHold()
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (
                                 "664c614300000022000000f5012323232323232323ff2323c823232323fb52649e0df100000000000000"
                                 "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                 "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                 "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                 "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                 "000000007e0000000000000000000000002900000000000000000000000000f2f2f2f2fbf2f2f2f2f2f2"
                                 "f2f2f20000000000000000000000000000000000007e0000000000000000000000002900000000000000"
                                 "000000000000f2f2f2f2fbf2f2f2f2f2f2f2f2f2f2f2f2f2e7f7e951e943e9f9eaa6ead2ec007ff83ff7"
                                 "65fa29f97afc18fb9ffe0bfdcd");
        return bytes;
    }
}

// Headers that promise more than the file is or than a mix ever has: each is refused at once,
// before any read buffer is made, instead of being read for minutes or allocating gigabytes.
TEST_F (AnalyzerInput, HeadersAnnouncingTooMuchAreRefused)
{
    struct Case { const char* name; juce::MemoryBlock bytes; const char* error; };
    juce::MemoryBlock wide257;
    wide257.setSize (257 * 2 * 10, true);
    auto wav257 = dir.file ("257.wav");
    writeRawWav (wav257, 1, 257, 44100, 16, wide257);
    juce::MemoryBlock wav257Bytes;
    ASSERT_TRUE (wav257.loadFileAsData (wav257Bytes));

    const Case cases[] = {
        // found by the fuzzer: 16-bit frames of 4,098 channels, wider than JUCE's AIFF read block,
        // kept its reader in an endless loop (its data chunk announces room for one frame)
        { "4098-channels.aiff", aiff (4098, 2205, 16, 200, 8828), "unsupported channel count: 4098 (at most 256 channels can be measured)" },
        { "257-channels.wav", wav257Bytes, "unsupported channel count: 257 (at most 256 channels can be measured)" },
        // a minute announced, in both the frame count and the data chunk, over 454 bytes
        { "a-minute-in-454-bytes.aiff", aiff (2, 2646000, 16, 400, 2646000u * 4u),
          "audio file is damaged: its header announces 2646000 samples per channel but the file holds at most 113" },
        // found by the fuzzer: JUCE's reader allocates such metadata chunks at their announced
        // size, here 2 GB, before reading them
        { "2-gb-bext.wav", wavWithChunk ("bext", 2139062119u, 100),
          "audio file is damaged: its bext chunk announces 2139062119 bytes where 100 remain" },
        { "4-gb-INST.aiff", aiffWithInstrumentChunk (0xfffffff0u, 20),
          "audio file is damaged: its INST chunk announces 4294967280 bytes where 20 remain" },
        // JUCE's reader made up the whole length as silence: 20 s of measuring, then "valid"
        { "4096-s-in-176-bytes.flac", flacEndingInItsMetadata(),
          "audio file is damaged: its data ends before the 4095.9 s its header announces" },
        // at most 65,535 samples in a frame of at least 10 bytes: 349 bytes hold 35 frames at most
        { "4096-s-in-349-bytes.flac", flacAnnouncingMoreThanFramesCanHold(),
          "audio file is damaged: its header announces 589547555 samples per channel but the file holds at most 2293725" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto file = dir.file (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        expectFailure (Tonehaven::analyzeAudioFileSync (file, nullptr), c.error);
    }

    // the widest file still measured
    auto widest = dir.file ("256-channels.wav");
    writeWav (widest, generate (256, 4410, [] (int, int i) { return sine (1000.0, 0.3, 44100.0, i); }), 44100.0, Encoding::pcm16);
    const auto m = Tonehaven::analyzeAudioFileSync (widest, nullptr);
    EXPECT_TRUE (m.valid) << m.error;
    EXPECT_EQ (m.channels, 256);
}

TEST_F (AnalyzerInput, CancelFlag)
{
    auto file = writeTone ("tone.wav", 3.0);

    std::atomic<bool> cancel { true };
    int blocksRead = 0;
    auto m = Tonehaven::analyzeAudioFileSync (file, &cancel, [&] (double, double) { ++blocksRead; });
    expectFailure (m, "cancelled");
    EXPECT_EQ (blocksRead, 0);

    // set while the pass runs: noticed before the next block read
    cancel = false;
    m = Tonehaven::analyzeAudioFileSync (file, &cancel, [&] (double, double) { ++blocksRead; cancel = true; });
    expectFailure (m, "cancelled");
    EXPECT_EQ (blocksRead, 1);

    cancel = false;
    double lastDone = 0.0, lastTotal = 0.0;
    m = Tonehaven::analyzeAudioFileSync (file, &cancel, [&] (double done, double total) { lastDone = done; lastTotal = total; });
    EXPECT_TRUE (m.valid);
    EXPECT_DOUBLE_EQ (lastDone, 3.0);
    EXPECT_DOUBLE_EQ (lastTotal, 3.0);
}

TEST_F (AnalyzerInput, EncodedFormatsReadLikeTheirDecodedSamples)
{
    if (! findFfmpeg().existsAsFile())
        GTEST_SKIP() << "ffmpeg is needed to encode the test files";

    const double rate = 44100.0;
    auto wav = dir.file ("tone.wav");
    writeWav (wav, generate (2, 10 * (int) rate, [rate] (int ch, int i) { return sine (1000.0 + 500.0 * ch, 0.5, rate, i); }),
              rate, Encoding::pcm16);

    struct Case
    {
        const char* name;
        juce::StringArray options;
        const char* codec;
        int bits;             // 0: no stored bit depth
        double durationSlack; // lossy encoders add priming and padding
        double levelTolerance;
    };
    const Case cases[] = {
        { "cbr.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, "MP3 file", 0, 0.1, 0.05 },
        // without an info frame the decoder can only guess the length
        { "vbr-no-header.mp3", { "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0" }, "MP3 file", 0, 0.1, 0.05 },
        // MPEG-2 layer III: 576 samples a frame
        { "low-rate.mp3", { "-c:a", "libmp3lame", "-ar", "22050", "-b:a", "64k" }, "MP3 file", 0, 0.1, 0.3 },
        { "tone.flac", { "-c:a", "flac" }, "FLAC file", 16, 0.0, 1.0e-4 },
        { "tone24.flac", { "-c:a", "flac", "-sample_fmt", "s32" }, "FLAC file", 24, 0.0, 1.0e-4 },
        { "tone.ogg", { "-c:a", "libvorbis", "-q:a", "6" }, "Ogg-Vorbis file", 16, 0.1, 0.05 },
        { "tone.aiff", { "-c:a", "pcm_s16be" }, "AIFF file", 16, 0.0, 1.0e-4 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto encoded = dir.file (c.name);
        juce::StringArray encode { "-i", wav.getFullPathName() };
        encode.addArray (c.options);
        encode.add (encoded.getFullPathName());
        ASSERT_TRUE (runFfmpeg (encode));

        // the same file decoded by another decoder
        auto decoded = dir.file ("decoded.wav");
        ASSERT_TRUE (runFfmpeg ({ "-i", encoded.getFullPathName(), "-c:a", "pcm_f32le", decoded.getFullPathName() }));
        auto reference = Tonehaven::analyzeAudioFileSync (decoded, nullptr);
        ASSERT_TRUE (reference.valid);

        auto m = Tonehaven::analyzeAudioFileSync (encoded, nullptr);
        ASSERT_TRUE (m.valid) << m.error;
        EXPECT_EQ (m.codec, c.codec);
        EXPECT_EQ (m.bitDepth, c.bits);
        EXPECT_EQ (m.channels, 2);
        EXPECT_EQ (m.sampleRate, reference.sampleRate);
        EXPECT_GE (m.durationSec, 10.0 - 0.01);
        EXPECT_LE (m.durationSec, 10.0 + c.durationSlack + 0.001);
        EXPECT_NEAR (m.integratedLufs, reference.integratedLufs, c.levelTolerance);
        EXPECT_NEAR (m.samplePeakDbR, reference.samplePeakDbR, c.levelTolerance);
        EXPECT_GE (m.truePeakDbL, m.samplePeakDbL);
        EXPECT_NEAR (m.bandMidDb, 0.0, 0.1);
        EXPECT_EQ (m.toPromptBlock().contains ("bits=n/a"), c.bits == 0);
    }
}
