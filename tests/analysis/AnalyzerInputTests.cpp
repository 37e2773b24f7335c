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

    juce::File findFfmpeg()
    {
        for (auto dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        {
            auto f = juce::File (dir).getChildFile ("ffmpeg");
            if (f.existsAsFile())
                return f;
        }
        return {};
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

TEST_F (AnalyzerInput, RandomBytesNeverCrash)
{
    juce::Random random (1234);
    for (int round = 0; round < 5; ++round)
    {
        juce::MemoryBlock junk ((size_t) (1000 + random.nextInt (200000)));
        random.fillBitsRandomly (junk.getData(), junk.getSize());
        auto file = dir.file ("junk" + juce::String (round) + ".mp3");
        file.replaceWithData (junk.getData(), junk.getSize());

        auto m = Tonehaven::analyzeAudioFileSync (file, nullptr);
        EXPECT_EQ (m.valid, m.error.isEmpty());
    }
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

TEST_F (AnalyzerInput, Mp3DecodesWithItsRealLength)
{
    auto ffmpeg = findFfmpeg();
    if (! ffmpeg.existsAsFile())
        GTEST_SKIP() << "ffmpeg is needed to encode the MP3 test file";

    auto run = [&ffmpeg] (const juce::StringArray& args)
    {
        juce::StringArray command { ffmpeg.getFullPathName(), "-hide_banner", "-loglevel", "error", "-y" };
        command.addArray (args);
        juce::ChildProcess p;
        return p.start (command) && p.waitForProcessToFinish (30000) && p.getExitCode() == 0;
    };

    const double rate = 44100.0;
    auto wav = dir.file ("tone.wav");
    writeWav (wav, generate (2, 10 * (int) rate, [rate] (int ch, int i) { return sine (1000.0 + 500.0 * ch, 0.5, rate, i); }),
              rate, Encoding::pcm16);

    struct Case { const char* name; juce::StringArray options; };
    const Case cases[] = {
        { "cbr.mp3", { "-b:a", "192k" } },
        { "vbr-no-header.mp3", { "-q:a", "2", "-write_xing", "0" } },  // the decoder can only guess the length
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto mp3 = dir.file (c.name);
        juce::StringArray encode { "-i", wav.getFullPathName(), "-c:a", "libmp3lame" };
        encode.addArray (c.options);
        encode.add (mp3.getFullPathName());
        ASSERT_TRUE (run (encode));

        // the same MP3 decoded by another decoder
        auto decoded = dir.file ("decoded.wav");
        ASSERT_TRUE (run ({ "-i", mp3.getFullPathName(), "-c:a", "pcm_f32le", decoded.getFullPathName() }));
        auto reference = Tonehaven::analyzeAudioFileSync (decoded, nullptr);
        ASSERT_TRUE (reference.valid);

        auto m = Tonehaven::analyzeAudioFileSync (mp3, nullptr);
        ASSERT_TRUE (m.valid) << m.error;
        EXPECT_EQ (m.codec, "MP3 file");
        EXPECT_EQ (m.bitDepth, 0);
        EXPECT_EQ (m.channels, 2);
        EXPECT_EQ (m.sampleRate, rate);
        // the encoder's priming delay and last-frame padding make it a little longer
        EXPECT_NEAR (m.durationSec, 10.0, 0.1);
        EXPECT_NEAR (m.integratedLufs, reference.integratedLufs, 0.05);
        EXPECT_NEAR (m.samplePeakDbR, reference.samplePeakDbR, 0.05);
        EXPECT_NEAR (m.bandMidDb, 0.0, 0.1);
        EXPECT_NE (m.toPromptBlock().indexOf ("bits=n/a"), -1);
    }
}
