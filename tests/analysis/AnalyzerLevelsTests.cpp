/*
 * Writes generated signals to test.wav through the AnalyzerLevels fixture, runs
 * analyzeAudioFileSync on it and checks the reported peak, RMS, crest, DC, clipping, true-peak and
 * stereo figures against values computed here. Expected values come from the samples writeWav
 * returns as stored, so integer quantisation does not have to fit inside the tolerances. One test
 * drives TruePeakDetector directly, feeding it uneven block sizes and comparing its running
 * maximum with a 4x Lagrange upsampling of the same noise. The silence and mono cases check which
 * figures become minus infinity, zero or a fixed value.
 */
#include "analysis/AudioAnalyzer.h"
#include "analysis/TruePeakDetector.h"
#include "analysis/TestAudio.h"
#include "support/TempDir.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace testaudio;
using Tonehaven::AudioMeasurements;

namespace
{
    // Linear amplitude to decibels; zero gives minus infinity, which the silence test relies on.
    double db (double linear) { return 20.0 * std::log10 (linear); }

    // Largest magnitude in double precision; an empty vector gives 0.
    double maxAbs (const std::vector<float>& x)
    {
        double m = 0.0;
        for (auto v : x)
            m = std::max (m, std::abs ((double) v));
        return m;
    }

    // Counts samples whose magnitude reaches the threshold, the bound included, matching the 0.99
    // clipping rule the analyzer is checked against.
    int countAtLeast (const std::vector<float>& x, double threshold)
    {
        int n = 0;
        for (auto v : x)
            n += std::abs ((double) v) >= threshold ? 1 : 0;
        return n;
    }

    // Root mean square in double precision; for a sine it is amplitude / sqrt(2), so full scale
    // gives about -3.01 dB.
    double rms (const std::vector<float>& x)
    {
        double s = 0.0;
        for (auto v : x)
            s += (double) v * v;
        return std::sqrt (s / (double) x.size());
    }

    class AnalyzerLevels : public ::testing::Test
    {
    protected:
        testsupport::TempDir dir;

        // Every call overwrites the same test.wav, so each measurement must be read before the
        // next analyse; storedOut, when given, receives what writeWav returns for the chosen
        // encoding.
        AudioMeasurements analyse (const Channels& c, double rate, Encoding e, Channels* storedOut = nullptr)
        {
            auto file = dir.file ("test.wav");
            auto s = writeWav (file, c, rate, e);
            if (storedOut != nullptr)
                *storedOut = s;
            return Tonehaven::analyzeAudioFileSync (file, nullptr);
        }
    };
}

TEST_F (AnalyzerLevels, SineLevelsForEveryEncodingRateAndLayout)
{
    // a full-scale sine on the left (clamped to the largest integer code), half scale on the right
    for (auto encoding : { Encoding::pcm16, Encoding::pcm24, Encoding::float32 })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (int channels : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << bitsOf (encoding) << " bits, " << rate << " Hz, " << channels << " ch");
                // One second of frames, so durationSec must come out as exactly 1.0.
                const int frames = (int) rate;  // one second
                const auto c = generate (channels, frames, [rate] (int ch, int i)
                                         { return sine (997.0, ch == 0 ? 1.0 : 0.5, rate, i); });
                Channels s;
                auto m = analyse (c, rate, encoding, &s);

                ASSERT_TRUE (m.valid) << m.error;
                EXPECT_EQ (m.codec, "WAV file");
                EXPECT_EQ (m.sampleRate, rate);
                EXPECT_EQ (m.bitDepth, bitsOf (encoding));
                EXPECT_EQ (m.channels, channels);
                EXPECT_DOUBLE_EQ (m.durationSec, 1.0);

                // With one channel, channels - 1 is 0, so right refers to the left channel.
                const auto& right = s[(size_t) (channels - 1)];
                EXPECT_NEAR (m.samplePeakDbL, 0.0, 0.001);
                EXPECT_NEAR (m.samplePeakDbL, db (maxAbs (s[0])), 1.0e-4);
                EXPECT_NEAR (m.samplePeakDbR, db (maxAbs (right)), 1.0e-4);
                // Amplitude 1.0 gives 1/sqrt(2), about -3.01 dB; the right channel at 0.5 gives
                // about -9.03 dB.
                EXPECT_NEAR (m.rmsDbL, db (1.0 / std::sqrt (2.0)), 0.01);
                EXPECT_NEAR (m.rmsDbR, db ((channels == 1 ? 1.0 : 0.5) / std::sqrt (2.0)), 0.01);
                EXPECT_NEAR (m.rmsDbL, db (rms (s[0])), 1.0e-4);
                // Peak over RMS of a sine is sqrt(2), about 3.01 dB.
                EXPECT_NEAR (m.crestDbL, db (std::sqrt (2.0)), 0.02);
                EXPECT_NEAR (m.dcOffsetL, 0.0, 1.0e-4);
                // Full-scale samples near the crests reach 0.99, while the half-scale right
                // channel never does, hence 0 below.
                EXPECT_EQ (m.clippedSamplesL, countAtLeast (s[0], 0.99));
                EXPECT_EQ (m.isMono, channels == 1);

                // a mono file reports its one channel on both sides, true peak included
                if (channels == 1)
                {
                    EXPECT_EQ (m.truePeakDbR, m.truePeakDbL);
                    EXPECT_EQ (m.samplePeakDbR, m.samplePeakDbL);
                    EXPECT_EQ (m.rmsDbR, m.rmsDbL);
                    EXPECT_EQ (m.clippedSamplesR, m.clippedSamplesL);
                }
                else
                {
                    EXPECT_EQ (m.clippedSamplesR, 0);
                    // A right channel at half the left's level gives 20 log10 0.5, about -6.02 dB.
                    EXPECT_NEAR (m.lrBalanceDb, db (0.5), 0.01);
                }
            }
}

TEST_F (AnalyzerLevels, ClippedSamplesCountFromPointNineNine)
{
    const double rate = 48000.0;
    const int frames = 24000;

    // Every sample is +1 or -1 (the sign flips every 24 samples), so each frame counts as clipped
    // on both sides.
    auto square = generate (2, frames, [] (int, int i) { return (i / 24) % 2 == 0 ? 1.0 : -1.0; });
    auto m = analyse (square, rate, Encoding::float32);
    ASSERT_TRUE (m.valid);
    EXPECT_EQ (m.clippedSamplesL, frames);
    EXPECT_EQ (m.clippedSamplesR, frames);
    EXPECT_NEAR (m.samplePeakDbL, 0.0, 1.0e-6);

    Channels s;
    // 0.995 crosses 0.99 near each crest on the left; 0.98 on the right never reaches it.
    auto hot = generate (2, frames, [rate] (int ch, int i) { return sine (440.0, ch == 0 ? 0.995 : 0.98, rate, i); });
    m = analyse (hot, rate, Encoding::float32, &s);
    const int expected = countAtLeast (s[0], 0.99);
    EXPECT_GT (expected, 0);
    EXPECT_EQ (m.clippedSamplesL, expected);
    EXPECT_EQ (m.clippedSamplesR, 0);
}

TEST_F (AnalyzerLevels, TruePeakFindsThePeakBetweenSamples)
{
    // a quarter-rate sine at 45 degrees never samples its crest: every sample sits at 0.707 of it
    const double rate = 48000.0;
    Channels s;
    // At a quarter of the rate with phase pi/4, each sample is 0.5 sin(pi/2 i + pi/4), which is
    // +0.354 or -0.354. The sample peak is therefore about -9.03 dB, while the waveform reaches
    // 0.5 (-6.02 dB), about 3 dB higher.
    auto m = analyse (generate (2, 48000, [rate] (int, int i)
                                { return sine (rate / 4.0, 0.5, rate, i, juce::MathConstants<double>::pi / 4.0); }),
                      rate, Encoding::float32, &s);
    ASSERT_TRUE (m.valid);
    EXPECT_NEAR (m.samplePeakDbL, db (0.5 / std::sqrt (2.0)), 1.0e-4);
    EXPECT_GT (m.truePeakDbL, m.samplePeakDbL + 2.0);

    // the same stream through the framework's own Lagrange interpolator at 4x
    juce::LagrangeInterpolator interpolator;
    std::vector<float> up (s[0].size() * 4);
    // A speed ratio of 0.25 yields four outputs per input sample, the 4x oversampling the true
    // peak must match within 1e-4 dB.
    interpolator.process (0.25, s[0].data(), up.data(), (int) up.size());
    EXPECT_NEAR (m.truePeakDbL, db (maxAbs (up)), 1.0e-4);
    EXPECT_EQ (m.truePeakDbR, m.truePeakDbL);
}

TEST (TruePeakDetector, MatchesTheLagrangeInterpolatorAcrossBlockBoundaries)
{
    auto x = noise (1, 20000, 0.9, 77)[0];
    juce::LagrangeInterpolator interpolator;
    std::vector<float> up (x.size() * 4);
    interpolator.process (0.25, x.data(), up.data(), (int) up.size());

    // largest output among the first 4 n
    std::vector<double> peakUpTo (x.size() + 1, 0.0);
    // Builds the running maximum, so peakUpTo[n] is what the detector should report after n input
    // samples.
    for (size_t n = 1; n <= x.size(); ++n)
        for (size_t j = 4 * (n - 1); j < 4 * n; ++j)
            peakUpTo[n] = std::max ({ peakUpTo[n], peakUpTo[n - 1], std::abs ((double) up[j]) });

    Tonehaven::TruePeakDetector detector (5000);
    // Cycling through sizes from 1 to 5000, with the last block trimmed to what remains, puts
    // block edges at varied offsets. Because the check runs after every block, the detector must
    // carry its state correctly from one call to the next.
    const int sizes[] = { 1, 2, 7, 300, 4999, 5000, 3 };
    size_t done = 0;
    for (size_t k = 0; done < x.size(); ++k)
    {
        const auto size = std::min ((size_t) sizes[k % std::size (sizes)], x.size() - done);
        detector.processBlock (x.data() + done, (int) size);
        done += size;
        EXPECT_NEAR (detector.getLargestValue(), peakUpTo[done], 1.0e-6) << done;
    }
}

TEST_F (AnalyzerLevels, MonoTruePeakIsReportedForTheRightChannelToo)
{
    auto m = analyse (generate (1, 48000, [] (int, int i) { return sine (12000.0, 0.6, 48000.0, i, 0.3); }),
                      48000.0, Encoding::pcm24);
    ASSERT_TRUE (m.valid);
    EXPECT_TRUE (std::isfinite (m.truePeakDbL));
    EXPECT_EQ (m.truePeakDbR, m.truePeakDbL);
    EXPECT_GE (m.truePeakDbL, m.samplePeakDbL);
}

TEST_F (AnalyzerLevels, DigitalSilence)
{
    // 96000 frames at 48 kHz are 2 s of zeros. Every logarithmic level is minus infinity, while
    // the ratio figures fall back to 0 and corMid to 1.
    auto m = analyse (generate (2, 96000, [] (int, int) { return 0.0; }), 48000.0, Encoding::pcm16);
    ASSERT_TRUE (m.valid);
    for (float v : { m.samplePeakDbL, m.samplePeakDbR, m.truePeakDbL, m.truePeakDbR, m.rmsDbL, m.rmsDbR,
                     m.integratedLufs, m.shortTermMaxLufs, m.momentaryMaxLufs, m.bandMidDb, m.harshnessDb })
        EXPECT_TRUE (std::isinf (v) && v < 0.0f);
    EXPECT_EQ (m.crestDbL, 0.0f);
    EXPECT_EQ (m.avgShortTermCrestDb, 0.0f);
    EXPECT_EQ (m.plrDb, 0.0f);
    EXPECT_EQ (m.loudnessRangeLu, 0.0f);
    EXPECT_EQ (m.spectralCentroidHz, 0.0f);
    EXPECT_EQ (m.dcOffsetL, 0.0f);
    EXPECT_EQ (m.corMid, 1.0f);
}

TEST_F (AnalyzerLevels, StereoFigures)
{
    const double rate = 44100.0;
    const int frames = 88200;

    // Identical channels: correlation exactly 1, zero balance, and the mid-side ratio at its fixed
    // 80 dB because the side signal is empty.
    auto same = noise (1, frames, 0.3, 7);
    same.push_back (same[0]);
    auto m = analyse (same, rate, Encoding::pcm16);
    ASSERT_TRUE (m.valid);
    EXPECT_TRUE (m.isMono);
    EXPECT_EQ (m.lrCorrelation, 1.0f);
    EXPECT_EQ (m.midSideRatioDb, 80.0f);
    EXPECT_EQ (m.monoSumLossDb, 0.0f);
    EXPECT_EQ (m.lrBalanceDb, 0.0f);

    // independent noise: uncorrelated, mid and side equal, the mono sum 3 dB down
    auto wide = noise (2, frames, 0.3, 11);
    m = analyse (wide, rate, Encoding::float32);
    EXPECT_FALSE (m.isMono);
    EXPECT_NEAR (m.lrCorrelation, 0.0, 0.02);
    EXPECT_NEAR (m.midSideRatioDb, 0.0, 0.2);
    // Equal-power uncorrelated channels add in power, so their average keeps half the power: 10
    // log10 2, about 3.01 dB.
    EXPECT_NEAR (m.monoSumLossDb, 3.01, 0.2);

    // opposite polarity
    auto inverted = same;
    for (auto& v : inverted[1])
        v = -v;
    m = analyse (inverted, rate, Encoding::float32);
    EXPECT_NEAR (m.lrCorrelation, -1.0, 1.0e-6);
    EXPECT_EQ (m.monoSumLossDb, 0.0f);  // the mid signal is silent

    // the analysed pair is the first two of four channels
    auto four = generate (4, frames, [rate] (int ch, int i) { return sine (500.0 * (ch + 1), 0.1 * (ch + 1), rate, i); });
    m = analyse (four, rate, Encoding::pcm24);
    EXPECT_EQ (m.channels, 4);
    EXPECT_NEAR (m.samplePeakDbL, db (0.1), 0.01);
    EXPECT_NEAR (m.samplePeakDbR, db (0.2), 0.01);
}

TEST_F (AnalyzerLevels, DcOffsetAndShortTermCrest)
{
    const double rate = 48000.0;
    auto m = analyse (generate (2, 48000, [rate] (int ch, int i) { return (ch == 0 ? 0.1 : -0.05) + sine (1000.0, 0.2, rate, i); }),
                      rate, Encoding::float32);
    // A 1000 Hz sine completes whole cycles in one second and averages to zero, so the mean is
    // just the added offset.
    EXPECT_NEAR (m.dcOffsetL, 0.1, 1.0e-5);
    EXPECT_NEAR (m.dcOffsetR, -0.05, 1.0e-5);

    // every 100 ms block of a steady sine has the sine's crest factor
    m = analyse (generate (1, 48000, [rate] (int, int i) { return sine (1000.0, 0.5, rate, i); }), rate, Encoding::float32);
    EXPECT_NEAR (m.avgShortTermCrestDb, db (std::sqrt (2.0)), 0.01);
}
