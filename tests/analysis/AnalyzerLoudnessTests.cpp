#include "analysis/AudioAnalyzer.h"
#include "analysis/KWeightingFilter.h"
#include "analysis/TestAudio.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace testaudio;
using Tonehaven::AudioMeasurements;

namespace
{
    using Complex = std::complex<double>;

    // The K-weighting written out again from its defining formulas: a cookbook high shelf
    // (f0 1681.974450955533 Hz, G 3.9998438539733483 dB, Q 0.7071752369554196) and a cookbook
    // high-pass (f0 38.13547087602444 Hz, Q 0.5003270373238773), evaluated on the unit circle.
    double kWeightingPowerGain (double frequency, double rate)
    {
        const double pi = juce::MathConstants<double>::pi;
        const Complex z = std::polar (1.0, -2.0 * pi * frequency / rate);  // z^-1

        auto response = [z] (double b0, double b1, double b2, double a0, double a1, double a2)
        { return (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z); };

        double w = 2.0 * pi * 1681.974450955533 / rate;
        const double A = std::pow (10.0, 3.9998438539733483 / 40.0);
        double alpha = std::sin (w) / (2.0 * 0.7071752369554196);
        double c = std::cos (w);
        const double s = 2.0 * std::sqrt (A) * alpha;
        const Complex shelf = response (A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c),
                                        A * ((A + 1) + (A - 1) * c - s), (A + 1) - (A - 1) * c + s,
                                        2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - s);

        w = 2.0 * pi * 38.13547087602444 / rate;
        alpha = std::sin (w) / (2.0 * 0.5003270373238773);
        c = std::cos (w);
        const Complex highPass = response ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);

        return std::norm (shelf * highPass);
    }

    /** Loudness of steady sines: sum over channels of mean square times the filter's gain. */
    double sineLoudness (double frequency, double rate, std::initializer_list<double> amplitudes)
    {
        double power = 0.0;
        for (auto a : amplitudes)
            power += a * a / 2.0 * kWeightingPowerGain (frequency, rate);
        return 10.0 * std::log10 (power) - 0.691;
    }

    class AnalyzerLoudness : public ::testing::Test
    {
    protected:
        testsupport::TempDir dir;

        AudioMeasurements analyse (const Channels& c, double rate, Encoding e = Encoding::float32)
        {
            auto file = dir.file ("test.wav");
            writeWav (file, c, rate, e);
            return Tonehaven::analyzeAudioFileSync (file, nullptr);
        }
    };
}

TEST (KWeightingFilter, CoefficientsAt48kHz)
{
    // the shelf from its formulas differs from the table in BS.1770-4 (b0 1.5351, a1 -1.6907)
    const auto shelf = Tonehaven::KWeightingFilter::designShelf (48000.0);
    EXPECT_NEAR (shelf.b0, 1.5293, 1.0e-4);
    EXPECT_NEAR (shelf.b1, -2.6361, 1.0e-4);
    EXPECT_NEAR (shelf.b2, 1.1585, 1.0e-4);
    EXPECT_NEAR (shelf.a1, -1.6538, 1.0e-4);
    EXPECT_NEAR (shelf.a2, 0.7054, 1.0e-4);

    const auto highPass = Tonehaven::KWeightingFilter::designHighPass (48000.0);
    EXPECT_NEAR (highPass.b0, 0.99503, 1.0e-5);
    EXPECT_DOUBLE_EQ (highPass.b1, -2.0 * highPass.b0);
    EXPECT_DOUBLE_EQ (highPass.b2, highPass.b0);
}

TEST_F (AnalyzerLoudness, SteadySineMatchesTheFilterClosedForm)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto m = analyse (generate (2, (int) rate * 10, [rate] (int, int i) { return sine (1000.0, 0.25, rate, i); }), rate);
        ASSERT_TRUE (m.valid);
        const double expected = sineLoudness (1000.0, rate, { 0.25, 0.25 });
        EXPECT_NEAR (m.integratedLufs, expected, 0.01);
        EXPECT_NEAR (m.momentaryMaxLufs, expected, 0.01);
        EXPECT_NEAR (m.shortTermMaxLufs, expected, 0.01);
        EXPECT_NEAR (m.loudnessRangeLu, 0.0, 0.01);
        EXPECT_NEAR (m.plrDb, m.truePeakDbL - m.integratedLufs, 1.0e-4);
    }
}

TEST_F (AnalyzerLoudness, ReferenceToneAndMonoFiles)
{
    // The BS.1770 reference: a full-scale 997 Hz sine in one channel. This filter (the shelf
    // from its formulas, not the standard's table) reads it at about -3.27 LUFS, not -3.01.
    const double rate = 48000.0;
    auto oneChannel = generate (2, 480000, [rate] (int ch, int i) { return ch == 0 ? sine (997.0, 1.0, rate, i) : 0.0; });
    auto stereo = analyse (oneChannel, rate);
    EXPECT_NEAR (stereo.integratedLufs, sineLoudness (997.0, rate, { 1.0 }), 0.01);
    EXPECT_NEAR (stereo.integratedLufs, -3.27, 0.01);

    // a mono file counts its channel twice: 3.01 dB above the same samples in one channel
    oneChannel.resize (1);
    auto mono = analyse (oneChannel, rate);
    EXPECT_NEAR (mono.integratedLufs - stereo.integratedLufs, 10.0 * std::log10 (2.0), 0.001);
}

TEST_F (AnalyzerLoudness, WindowsAndSectionsFollowTheDuration)
{
    struct Case
    {
        double seconds;
        bool integrated, momentary, shortTerm;
        size_t sections;
        bool spectrum;
    };
    const Case cases[] = {
        { 0.3, false, false, false, 0, false },  // no 400 ms window, fewer than 8192 samples
        { 2.9, true, true, false, 0, true },      // no 3 s window
        { 11.9, true, true, true, 0, true },
        { 12.0, true, true, true, 3, true },
        { 140.0, true, true, true, 8, true },
    };

    const double rate = 16000.0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        const int frames = (int) std::lround (c.seconds * rate);
        auto m = analyse (generate (1, frames, [rate] (int, int i) { return sine (1000.0, 0.3, rate, i); }), rate, Encoding::pcm16);
        ASSERT_TRUE (m.valid);
        EXPECT_EQ (std::isfinite (m.integratedLufs), c.integrated);
        EXPECT_EQ (std::isfinite (m.momentaryMaxLufs), c.momentary);
        EXPECT_EQ (std::isfinite (m.shortTermMaxLufs), c.shortTerm);
        EXPECT_EQ (m.loudnessRangeLu, 0.0f);
        EXPECT_EQ (m.plrDb != 0.0f, c.integrated);
        EXPECT_EQ (std::isfinite (m.bandMidDb), c.spectrum);
        EXPECT_EQ (m.spectralCentroidHz != 0.0f, c.spectrum);
        ASSERT_EQ (m.sections.size(), c.sections);

        if (c.sections == 0)
            continue;
        const double length = c.seconds / (double) c.sections;
        for (size_t s = 0; s < m.sections.size(); ++s)
        {
            EXPECT_NEAR (m.sections[s].startSec, length * (double) s, 1.0e-3);
            EXPECT_NEAR (m.sections[s].endSec, length * (double) (s + 1), 1.0e-3);
            EXPECT_NEAR (m.sections[s].lufs, m.integratedLufs, 0.01);
            EXPECT_NEAR (m.sections[s].midDb, 0.0, 0.01);
        }
        EXPECT_EQ (m.sections.back().endSec, m.durationSec);
    }
}

TEST_F (AnalyzerLoudness, RangeAndSectionsOfATwoLevelFile)
{
    // 70 s at one level, 70 s 10 dB louder: the 10th percentile of the short-term loudness sits
    // on the quiet half, the 95th on the loud half; four sections fall in each half.
    const double rate = 16000.0;
    const int half = 70 * (int) rate;
    const double quiet = 0.05, loud = quiet * std::pow (10.0, 0.5);
    auto m = analyse (generate (2, 2 * half, [&] (int, int i) { return sine (1000.0, i < half ? quiet : loud, rate, i); }), rate);
    ASSERT_TRUE (m.valid);
    EXPECT_NEAR (m.loudnessRangeLu, 10.0, 0.01);
    EXPECT_NEAR (m.shortTermMaxLufs, sineLoudness (1000.0, rate, { loud, loud }), 0.01);

    ASSERT_EQ (m.sections.size(), 8u);
    for (size_t s = 0; s < 8; ++s)
    {
        const double a = s < 4 ? quiet : loud;
        EXPECT_NEAR (m.sections[s].lufs, sineLoudness (1000.0, rate, { a, a }), 0.01) << s;
    }
    EXPECT_NEAR (m.sections[3].endSec, 70.0, 1.0e-9);
}

TEST_F (AnalyzerLoudness, GatesIgnoreSilenceAndQuietPassages)
{
    // 10 s of tone, 10 s of silence, 10 s of tone 30 dB down: the silence falls to the absolute
    // gate and the quiet part to the relative gate. What passes are the 97 windows inside the
    // tone and the three that overlap its end by 3/4, 1/2 and 1/4.
    const double rate = 16000.0;
    const int part = 10 * (int) rate;
    auto m = analyse (generate (2, 3 * part, [&] (int, int i)
                                {
                                    if (i < part) return sine (1000.0, 0.5, rate, i);
                                    if (i < 2 * part) return 0.0;
                                    return sine (1000.0, 0.5 / 31.6, rate, i);
                                }), rate);
    EXPECT_NEAR (m.integratedLufs, sineLoudness (1000.0, rate, { 0.5, 0.5 }) + 10.0 * std::log10 (98.5 / 100.0), 0.02);
}
