/*
 * Tests Tonehaven::Mpg123AudioFormat's reader on MPEG audio that ffmpeg encodes from a generated 1
 * kHz WAV. The fixture writes two seconds of sine, runs ffmpeg with each case's options, and opens
 * the result through createReaderFor. The decoded length is checked against the sample count
 * MpegFrameScanner finds in the frame chain, once AudioContentSniffer has located the first frame.
 * Levels are compared with ffmpeg's own decode to a float WAV. Tests that encode skip when
 * findFfmpeg finds no executable; the refusal test needs none.
 */
#include "analysis/AudioContentSniffer.h"
#include "analysis/MpegFrameScanner.h"
#include "analysis/Mpg123AudioFormat.h"
#include "analysis/TestAudio.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testaudio;

namespace
{
    class Mpg123Reader : public ::testing::Test
    {
    protected:
        testsupport::TempDir dir;

        /** Two seconds of a 1 kHz sine of peak 0.5, encoded by ffmpeg with these options. */
        juce::File encode (const juce::String& name, const juce::StringArray& options, double rate = 44100.0, int channels = 2)
        {
            auto wav = dir.file (name + ".wav");
            writeWav (wav, generate (channels, (int) (2.0 * rate), [rate] (int, int i) { return sine (1000.0, 0.5, rate, i); }),
                      rate, Encoding::pcm16);
            auto out = dir.file (name);
            // The argument list is -i, the source WAV, the case's options, then the output path.
            juce::StringArray args { "-i", wav.getFullPathName() };
            args.addArray (options);
            args.add (out.getFullPathName());
            // A failed run is recorded but the path is still returned, so the reader checks that
            // follow will fail.
            EXPECT_TRUE (runFfmpeg (args));
            return out;
        }

        static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
        {
            // The reader receives a new stream and the flag set to true, so the stream is deleted
            // if opening fails. A null result means the bytes were not accepted.
            return std::unique_ptr<juce::AudioFormatReader> (
                Tonehaven::Mpg123AudioFormat().createReaderFor (new juce::FileInputStream (file), true));
        }

        juce::AudioBuffer<float> decodedByFfmpeg (const juce::File& file)
        {
            auto wav = dir.file (file.getFileName() + ".decoded.wav");
            // Decodes to 32-bit float WAV. If that file cannot be opened, the buffer comes back
            // empty and the caller's channel-count check fails.
            EXPECT_TRUE (runFfmpeg ({ "-i", file.getFullPathName(), "-c:a", "pcm_f32le", wav.getFullPathName() }));
            std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (wav), true));
            juce::AudioBuffer<float> samples;
            if (reader != nullptr)
            {
                samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
                reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
            }
            return samples;
        }

        // Sum of squares, accumulated in double so long buffers do not lose precision.
        static double energy (const juce::AudioBuffer<float>& samples, int channel)
        {
            double sum = 0.0;
            for (int i = 0; i < samples.getNumSamples(); ++i)
                sum += (double) samples.getSample (channel, i) * samples.getSample (channel, i);
            return sum;
        }

        /** The samples the frame chain of the file holds. */
        static juce::int64 samplesInFrames (const juce::File& file)
        {
            juce::FileInputStream in (file);
            const auto sniffed = Tonehaven::AudioContentSniffer::identify (in);
            EXPECT_EQ (sniffed.kind, Tonehaven::AudioContentSniffer::Kind::mpeg);
            const auto walk = Tonehaven::MpegFrameScanner::walk (in, sniffed.firstFrame);
            EXPECT_TRUE (walk.intact);
            // The count covers every frame in the chain, including encoder delay and padding. That
            // is why it exceeds the two seconds of source audio.
            return walk.audioSamples();
        }
    };
}

TEST_F (Mpg123Reader, DecodesEveryFrameOfEachKindOfStream)
{
    if (! findFfmpeg().existsAsFile())
        GTEST_SKIP() << "ffmpeg is needed to encode the test files";

    struct Case
    {
        const char* name;
        juce::StringArray options;
        double rate;
        int channels;
    };
    // Covers a constant-bitrate stereo MP3, a variable-bitrate MP3 with no Xing header, a 22050 Hz
    // mono MP3 and a Layer II stream. Every one must report "MP3 file".
    const Case cases[] = {
        { "stereo.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, 44100.0, 2 },
        { "no-info-frame.mp3", { "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0" }, 44100.0, 2 },
        { "mono-mpeg2.mp3", { "-c:a", "libmp3lame", "-b:a", "64k" }, 22050.0, 1 },
        { "layer2.mp2", { "-c:a", "mp2", "-b:a", "192k" }, 48000.0, 2 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = encode (c.name, c.options, c.rate, c.channels);
        auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_TRUE (reader->usesFloatingPointData);

        // every frame's samples are there, and nothing after them
        const auto total = samplesInFrames (file);
        ASSERT_GT (total, (juce::int64) (2.0 * c.rate));
        juce::AudioBuffer<float> all (c.channels, (int) total);
        EXPECT_TRUE (reader->read (all.getArrayOfWritePointers(), c.channels, 0, (int) total));
        juce::AudioBuffer<float> beyond (c.channels, 64);
        // A read starting at the end must report failure. The test expects those 64 frames to hold
        // zeros.
        EXPECT_FALSE (reader->read (beyond.getArrayOfWritePointers(), c.channels, total, 64));
        EXPECT_EQ (beyond.getMagnitude (0, 64), 0.0f);

        // the same energy and peak in every channel as another decoder finds (which trims the
        // encoder's delay and padding, so the samples themselves are not aligned)
        const auto reference = decodedByFfmpeg (file);
        ASSERT_EQ (reference.getNumChannels(), c.channels);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // ffmpeg trims delay and padding, so whole-channel energy (within 1%) and peak (within
            // 0.01) are compared instead of individual samples.
            EXPECT_NEAR (energy (all, ch) / energy (reference, ch), 1.0, 0.01);
            EXPECT_NEAR (all.getMagnitude (ch, 0, (int) total), reference.getMagnitude (ch, 0, reference.getNumSamples()), 0.01f);
        }
    }
}

TEST_F (Mpg123Reader, ReadingFromAnyPositionGivesTheSamplesOfAReadFromTheStart)
{
    if (! findFfmpeg().existsAsFile())
        GTEST_SKIP() << "ffmpeg is needed to encode the test files";

    const auto file = encode ("tone.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" });
    auto whole = open (file);
    ASSERT_NE (whole, nullptr);
    juce::AudioBuffer<float> fromStart (2, 40000);
    ASSERT_TRUE (whole->read (fromStart.getArrayOfWritePointers(), 2, 0, 40000));

    // The starts jump forward and then back, so the reader must reposition in both directions and
    // match the straight read to within 1e-4.
    for (int start : { 30000, 5000, 1153, 0 })
    {
        SCOPED_TRACE (start);
        juce::AudioBuffer<float> part (2, 4000);
        ASSERT_TRUE (whole->read (part.getArrayOfWritePointers(), 2, start, 4000));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4000; ++i)
                ASSERT_NEAR (part.getSample (ch, i), fromStart.getSample (ch, start + i), 1.0e-4f) << "sample " << start + i;
    }
}

TEST_F (Mpg123Reader, BytesWithoutFramesAreRefused)
{
    const juce::String text = juce::String::repeatedString ("no frames in here\n", 100);

    // the caller keeps its stream when it asked to
    juce::MemoryInputStream kept (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
    // With the flag false, the refused stream stays the caller's, and the check below shows it is
    // still usable.
    EXPECT_EQ (Tonehaven::Mpg123AudioFormat().createReaderFor (&kept, false), nullptr);
    EXPECT_EQ (kept.getTotalLength(), (juce::int64) text.getNumBytesAsUTF8());

    auto* given = new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true);
    // With the flag true, the reader takes the stream even when it refuses the data.
    EXPECT_EQ (Tonehaven::Mpg123AudioFormat().createReaderFor (given, true), nullptr);

    juce::MemoryInputStream empty (nullptr, 0, false);
    // An empty stream is refused as well.
    EXPECT_EQ (Tonehaven::Mpg123AudioFormat().createReaderFor (&empty, false), nullptr);
}
