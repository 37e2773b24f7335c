/*
 * Feeds the analyser files that are not audio, are damaged, hold non-finite or out-of-range
 * samples, or cannot be read like a file. Each must give either a clear refusal or sound figures.
 * Each case builds a file in a temporary directory, runs analyzeAudioFileSync on it, and passes
 * the record with an Outcome to expectOutcome. That function checks the error text and that a
 * refused record holds only defaults, or checks peak bounds and any extra figures. MP3 and FLAC
 * cases are encoded with ffmpeg through the fixture's encoded helper and fail when ffmpeg is
 * absent.
 */
#include "analysis/AudioAnalyzer.h"
#include "analysis/TestAudio.h"
#include "support/TempDir.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace testaudio;
using Tonehaven::AudioMeasurements;

namespace
{
    const juce::String noDecoder ("unable to open / decode audio file");
    const juce::String nonFinite ("audio file holds NaN or infinite samples");
    // Damage texts go on to say where the file broke, so this one is matched only as a prefix.
    const juce::String damaged ("audio file is damaged: ");

    constexpr float minusInf = -std::numeric_limits<float>::infinity();

    /** What a case must come back as: a valid record whose peaks stay within what the format
        can hold, or a failure whose text is `error` (or starts with it, for texts that go on to
        say where the damage is). */
    struct Outcome
    {
        // An empty error means a valid record is expected. Of the three builders, only figures
        // leaves it empty; failure and damage set it.
        juce::String error;
        bool errorIsPrefix = false;
        // This is the upper bound in dB for both sample peaks of a valid record; 0.0 means nothing
        // may exceed full scale.
        double maxPeakDb = 0.0;
        std::function<void (const AudioMeasurements&)> check;

        static Outcome failure (const juce::String& text) { return { text, false, 0.0, {} }; }
        static Outcome damage() { return { damaged, true, 0.0, {} }; }
        static Outcome figures (double maxPeakDb, std::function<void (const AudioMeasurements&)> check = {})
        {
            return { {}, false, maxPeakDb, std::move (check) };
        }
    };

    void expectOutcome (const AudioMeasurements& m, const Outcome& expected)
    {
        if (expected.error.isNotEmpty())
        {
            EXPECT_FALSE (m.valid);
            if (expected.errorIsPrefix)
                EXPECT_TRUE (m.error.startsWith (expected.error)) << m.error;
            else
                EXPECT_EQ (m.error, expected.error);

            // nothing of a refused file may leak into the record
            auto defaults = AudioMeasurements::failure (m.error);
            // The expected record is built from the same error text, so any measured field that
            // was set makes the two JSON strings differ.
            EXPECT_EQ (m.toJsonString(), defaults.toJsonString());
            return;
        }

        ASSERT_TRUE (m.valid) << m.error;
        for (float peak : { m.samplePeakDbL, m.samplePeakDbR })
        {
            EXPECT_FALSE (std::isnan (peak));
            EXPECT_LE (peak, expected.maxPeakDb);
        }
        // every sample is also a point of the oversampled signal
        EXPECT_GE (m.truePeakDbL, m.samplePeakDbL);
        EXPECT_GE (m.truePeakDbR, m.samplePeakDbR);
        EXPECT_GT (m.durationSec, 0.0);
        // Any field written as null fails the case, even in an otherwise valid record.
        EXPECT_FALSE (m.toJsonString().contains (": null"));
        if (expected.check)
            expected.check (m);
    }

    juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
    {
        juce::MemoryBlock bytes (size);
        juce::Random (seed).fillBitsRandomly (bytes.getData(), bytes.getSize());
        return bytes;
    }

    void overwriteMiddle (const juce::File& file, const juce::MemoryBlock& with)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // The file must be more than twice as long as the patch, so that the patch, written from
        // the midpoint, ends inside the file. A 20000-byte patch needs a file over 40000 bytes,
        // and it covers the bytes from size/2 to size/2 + 20000.
        ASSERT_GT (bytes.getSize(), with.getSize() * 2);
        bytes.copyFrom (with.getData(), (int) (bytes.getSize() / 2), with.getSize());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    class AnalyzerHostileInput : public ::testing::Test
    {
    protected:
        testsupport::TempDir dir;

        /** Ten seconds of a tone over noise, as a 16-bit stereo WAV. */
        juce::File music (const juce::String& name)
        {
            auto file = dir.file (name);
            // 441000 frames at 44100 Hz make ten seconds, and the fixed noise seed makes every run
            // write the same file.
            auto hiss = noise (2, 441000, 0.05, 5);
            writeWav (file, generate (2, 441000, [&] (int ch, int i) { return sine (440.0, 0.4, 44100.0, i) + hiss[(size_t) ch][(size_t) i]; }),
                      44100.0, Encoding::pcm16);
            return file;
        }

        juce::File encoded (const juce::String& name, const juce::StringArray& codec)
        {
            auto out = dir.file (name);
            // The source WAV is written beside the output, named after it with .wav added. A
            // failed ffmpeg run is recorded as a failure, but the path is still returned, and the
            // case then runs on whatever is there.
            juce::StringArray args { "-i", music (name + ".wav").getFullPathName() };
            args.addArray (codec);
            args.add (out.getFullPathName());
            EXPECT_TRUE (runFfmpeg (args));
            return out;
        }

        juce::File floatWavWith (const juce::String& name, float odd)
        {
            auto file = dir.file (name);
            auto samples = generate (2, 44100, [] (int, int i) { return sine (1000.0, 0.5, 44100.0, i); });
            // Only left-channel sample 1000 is changed, so one bad value among 88200 samples
            // (44100 frames by 2 channels) must be enough for a refusal.
            samples[0][1000] = odd;
            writeWav (file, samples, 44100.0, Encoding::float32);
            return file;
        }
    };
}

TEST_F (AnalyzerHostileInput, RandomBytesAreNotAudioWhateverTheirName)
{
    // The same 20 seeds serve both extensions, so identical bytes are tried as .wav and as .mp3,
    // and the name alone cannot decide the outcome.
    for (auto extension : { ".wav", ".mp3" })
    {
        for (int i = 0; i < 20; ++i)
        {
            auto file = dir.file ("random" + juce::String (i) + extension);
            auto bytes = randomBytes (100 * 1024, 1000 + i);
            file.replaceWithData (bytes.getData(), bytes.getSize());

            SCOPED_TRACE (file.getFileName().toStdString());
            expectOutcome (Tonehaven::analyzeAudioFileSync (file, nullptr), Outcome::failure (noDecoder));
        }
    }
}

TEST_F (AnalyzerHostileInput, EachHostileFileGetsAClearErrorOrCorrectFigures)
{
    const bool haveFfmpeg = findFfmpeg().existsAsFile();
    // This is 10^(-0.45/20), about 0.9495, so a lone sample of this value reads as -0.45 dBFS.
    const float finalSample = std::pow (10.0f, -0.45f / 20.0f);

    struct Case
    {
        const char* name;
        bool needsFfmpeg;
        std::function<juce::File()> make;
        Outcome expected;
    };

    const Case cases[] = {
        { "PNG named .wav", false, [&] {
              juce::Image image (juce::Image::RGB, 64, 64, true);
              image.clear (image.getBounds(), juce::Colours::orange);
              juce::MemoryOutputStream png;
              juce::PNGImageFormat().writeImageToStream (image, png);
              auto file = dir.file ("picture.wav");
              file.replaceWithData (png.getData(), png.getDataSize());
              return file;
          },
          Outcome::failure (noDecoder) },

        { "64-bit integer WAV", false, [&] {
              // The block is zeroed and sized for 44100 frames of two 8-byte samples; with silent
              // content, the refusal expected here comes from the format, not the data.
              juce::MemoryBlock data ((size_t) 44100 * 2 * 8, true);
              auto file = dir.file ("int64.wav");
              writeRawWav (file, 1, 2, 44100, 64, data);
              return file;
          },
          Outcome::failure (noDecoder) },

        { "MP3 with garbage in the middle", true, [&] {
              auto file = encoded ("garbage.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" });
              overwriteMiddle (file, randomBytes (20000, 7));
              return file;
          },
          Outcome::damage() },

        { "MP3 with zeros in the middle", true, [&] {
              auto file = encoded ("zeros.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" });
              overwriteMiddle (file, juce::MemoryBlock (20000, true));
              return file;
          },
          Outcome::damage() },

        { "MP3 without an info frame, zeros in the middle", true, [&] {
              // Here -write_xing 0 leaves out the info frame, so this case differs from the one
              // above only in having variable bit rate and no info frame.
              auto file = encoded ("zeros-vbr.mp3", { "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0" });
              overwriteMiddle (file, juce::MemoryBlock (20000, true));
              return file;
          },
          Outcome::damage() },

        { "MP3 with a little junk after its last frame", true, [&] {
              auto file = encoded ("junk-tail.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" });
              // A short run of junk after the last frame is tolerated: the expected result is
              // valid figures with peaks at or below 0 dBFS, not a damage error.
              auto junk = randomBytes (3000, 11);
              file.appendData (junk.getData(), junk.getSize());
              return file;
          },
          Outcome::figures (0.0) },

        // a crafted frame whose scale-factor bands run past the 576 samples of a granule
        { "MP3 frame with overlong scale-factor bands", false, [&] {
              auto file = dir.file ("overrun.mp3");
              EXPECT_TRUE (juce::File (TONEHAVEN_AUDIO_FIXTURES).getChildFile ("scalefactor-overrun.mp3").copyFileTo (file));
              return file;
          },
          Outcome::damage() },

        { "FLAC cut in half", true, [&] {
              auto file = encoded ("half.flac", { "-c:a", "flac" });
              juce::MemoryBlock bytes;
              file.loadFileAsData (bytes);
              // Keeping only the first half of the bytes leaves the header intact and the stream
              // cut off partway, which must be reported as damage.
              file.replaceWithData (bytes.getData(), bytes.getSize() / 2);
              return file;
          },
          Outcome::damage() },

        { "float WAV with one NaN", false, [&] { return floatWavWith ("nan.wav", std::numeric_limits<float>::quiet_NaN()); },
          Outcome::failure (nonFinite) },

        { "float WAV with one +inf", false, [&] { return floatWavWith ("inf.wav", std::numeric_limits<float>::infinity()); },
          Outcome::failure (nonFinite) },

        { "float WAV with one -inf", false, [&] { return floatWavWith ("minus-inf.wav", minusInf); },
          Outcome::failure (nonFinite) },

        // a float file may hold levels above full scale: they are its own values
        { "float WAV peaking at +6 dBFS", false, [&] {
              auto file = dir.file ("hot.wav");
              writeWav (file, generate (1, 44100, [] (int, int i) { return sine (1000.0, 2.0, 44100.0, i); }), 44100.0, Encoding::float32);
              return file;
          },
          Outcome::figures (6.03, [] (const AudioMeasurements& m) { EXPECT_NEAR (m.samplePeakDbL, 6.02, 0.01); }) },

        { "peak in the final sample", false, [&] {
              auto file = dir.file ("final.wav");
              writeWav (file, generate (2, 44100, [&] (int ch, int i) { return ch == 0 && i == 44099 ? finalSample : 0.0f; }),
                        44100.0, Encoding::float32);
              return file;
          },
          Outcome::figures (0.0, [] (const AudioMeasurements& m) {
              // A peak in the very last sample must still be caught by both the sample-peak and
              // the true-peak meter. The silent right channel must read exactly -inf for both.
              EXPECT_NEAR (m.samplePeakDbL, -0.45, 1.0e-3);
              EXPECT_NEAR (m.truePeakDbL, -0.45, 1.0e-3);
              EXPECT_EQ (m.samplePeakDbR, minusInf);
              EXPECT_EQ (m.truePeakDbR, minusInf);
          }) },

        { "FIFO", false, [&] {
              auto file = dir.file ("pipe.wav");
              // This makes a named pipe, whose open for reading blocks until a writer appears;
              // that is why the analysis runs on its own thread below.
              EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
              return file;
          },
          Outcome::failure ("not a regular file") },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A missing ffmpeg is a failure rather than a skip, so these cases cannot pass by not
        // running.
        if (c.needsFfmpeg && ! haveFfmpeg)
        {
            ADD_FAILURE() << "ffmpeg is needed to encode this case";
            continue;
        }

        auto file = c.make();
        auto result = std::async (std::launch::async, [file] { return Tonehaven::analyzeAudioFileSync (file, nullptr); });
        // a guard against a hang, not a speed goal: a blocked open would never return
        if (result.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the analysis did not return";
            // The std::async future waits in its destructor for the task, so a reader stuck
            // opening the FIFO would hang the test at the continue. A non-blocking open for
            // writing lets that open return, and the close then gives the reader end of file.
            const int writer = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close (writer);
            continue;
        }
        expectOutcome (result.get(), c.expected);
    }
}

TEST_F (AnalyzerHostileInput, SampleRatesOutsideTheMeasurableRangeAreRefused)
{
    const juce::String refused = "unsupported sample rate: %d Hz (8000 to 384000 Hz can be measured)";

    struct Case { int rate; bool accepted; };
    // Both ends of the 8000 to 384000 Hz range are tested, along with the rates just outside them
    // and two far-off values.
    const Case cases[] = { { 1, false }, { 7999, false }, { 8000, true }, { 384000, true }, { 384001, false }, { 768000, false } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto file = dir.file ("rate" + juce::String (c.rate) + ".wav");
        const double rate = c.rate;
        // Each file holds half a second of frames at its rate, with a minimum of one, so the 1 Hz
        // file still holds one sample.
        writeWav (file, generate (1, std::max (1, c.rate / 2), [rate] (int, int i) { return sine (100.0, 0.5, rate, i); }),
                  rate, Encoding::pcm16);

        auto m = Tonehaven::analyzeAudioFileSync (file, nullptr);
        // An accepted rate must also be reported back unchanged as the record's sample rate.
        if (c.accepted)
            expectOutcome (m, Outcome::figures (0.0, [&] (const AudioMeasurements& r) { EXPECT_EQ (r.sampleRate, rate); }));
        else
            expectOutcome (m, Outcome::failure (refused.replace ("%d", juce::String (c.rate))));
    }
}
