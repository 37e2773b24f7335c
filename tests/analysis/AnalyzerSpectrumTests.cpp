/*
 * Checks the spectral measurements that analyzeAudioFileSync derives from a file. Each test builds
 * channels with the TestAudio helpers, and the fixture writes them as a float WAV in a temporary
 * directory and analyses them. The test then compares band levels, centroid, harshness figures,
 * banded correlations and per-section levels with values worked out from the signal. Band levels
 * are dB relative to the broadband level, so a pure tone reads near 0 dB in its own band and far
 * below that in the others, and white noise splits its power in proportion to bandwidth.
 */
#include "analysis/AudioAnalyzer.h"
#include "analysis/TestAudio.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace testaudio;
using Tonehaven::AudioMeasurements;
using Tonehaven::kFineBands;

namespace
{
    // True only for negative infinity; NaN and positive infinity give false. A band lying wholly
    // above Nyquist reads this way in the low-rate test.
    bool isMinusInf (float v) { return std::isinf (v) && v < 0.0f; }

    // Searches kFineBands by name. An unknown name records a non-fatal failure that carries the
    // name, then falls back to index 0, so the test keeps running and reads the first band.
    size_t fineIndex (const char* name)
    {
        for (size_t i = 0; i < kFineBands.size(); ++i)
            if (std::string (kFineBands[i].name) == name)
                return i;
        ADD_FAILURE() << name;
        return 0;
    }

    class AnalyzerSpectrum : public ::testing::Test
    {
    protected:
        testsupport::TempDir dir;

        // Every call overwrites the same test.wav. Float samples keep the synthetic levels free of
        // integer quantisation. The analysis runs synchronously, with a null second argument.
        AudioMeasurements analyse (const Channels& c, double rate)
        {
            auto file = dir.file ("test.wav");
            writeWav (file, c, rate, Encoding::float32);
            return Tonehaven::analyzeAudioFileSync (file, nullptr);
        }
    };
}

TEST_F (AnalyzerSpectrum, SineFallsIntoItsBands)
{
    // Pairs a tone frequency with a pointer to the broad-band field and the name of the fine band
    // it should land in.
    struct Case
    {
        double frequency;
        float AudioMeasurements::* broad;
        const char* fine;
    };
    const Case cases[] = {
        { 30.0, &AudioMeasurements::bandSubDb, "sub_20_40" },
        { 120.0, &AudioMeasurements::bandBassDb, "bass_80_160" },
        { 400.0, &AudioMeasurements::bandLowMidDb, "low_mid_320_640" },
        { 1000.0, &AudioMeasurements::bandMidDb, "mid_640_1k3" },
        { 3000.0, &AudioMeasurements::bandHighMidDb, "presence_2k6_4k" },
        { 12000.0, &AudioMeasurements::bandAirDb, "air_10k_15k" },
    };

    // All six broad bands, so the loop can require every band other than the tone's own to sit
    // more than 40 dB down.
    float AudioMeasurements::* const broadBands[] = { &AudioMeasurements::bandSubDb, &AudioMeasurements::bandBassDb,
                                                      &AudioMeasurements::bandLowMidDb, &AudioMeasurements::bandMidDb,
                                                      &AudioMeasurements::bandHighMidDb, &AudioMeasurements::bandAirDb };
    const double rate = 48000.0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        // Two seconds of a stereo sine at amplitude 0.5: 96000 frames at 48 kHz.
        auto m = analyse (generate (2, 96000, [&] (int, int i) { return sine (c.frequency, 0.5, rate, i); }), rate);
        ASSERT_TRUE (m.valid);
        // All the power lies in one band, so band power equals broadband power: 10·log10(1) = 0
        // dB.
        EXPECT_NEAR (m.*(c.broad), 0.0, 0.05);
        EXPECT_NEAR (m.fineBandDb[fineIndex (c.fine)], 0.0, 0.05);
        // The tolerance is 3% plus 1 Hz. For example, 31 Hz at 1000 Hz and 1.9 Hz at 30 Hz.
        EXPECT_NEAR (m.spectralCentroidHz, c.frequency, c.frequency * 0.03 + 1.0);
        for (auto other : broadBands)
            EXPECT_TRUE (other == c.broad || m.*other < -40.0f);
    }

    // harshness covers 2-5 kHz, sibilance 5-9 kHz
    auto m = analyse (generate (1, 96000, [rate] (int, int i) { return sine (3500.0, 0.5, rate, i); }), rate);
    // 3.5 kHz falls inside the harshness range only, so harshness reads the whole broadband and
    // sibilance reads nothing.
    EXPECT_NEAR (m.harshnessDb, 0.0, 0.05);
    EXPECT_LT (m.sibilanceDb, -40.0f);
    m = analyse (generate (1, 96000, [rate] (int, int i) { return sine (7000.0, 0.5, rate, i); }), rate);
    EXPECT_NEAR (m.sibilanceDb, 0.0, 0.05);
    EXPECT_LT (m.harshnessDb, -40.0f);
}

TEST_F (AnalyzerSpectrum, WhiteNoiseSharesPowerByBandwidth)
{
    const double rate = 48000.0;
    // Ten seconds of mono noise (480000 frames at 48 kHz) at amplitude 0.5.
    auto m = analyse (noise (1, 480000, 0.5, 3), rate);
    ASSERT_TRUE (m.valid);
    // 2000-6000 Hz is 4 kHz of the 19.98 kHz broadband, 500-2000 Hz 1.5 kHz
    EXPECT_NEAR (m.bandHighMidDb, 10.0 * std::log10 (4000.0 / 19980.0), 0.1);
    // 1500/19980 gives about -11.25 dB. The high-mid check above expects 4000/19980, about -6.99
    // dB.
    EXPECT_NEAR (m.bandMidDb, 10.0 * std::log10 (1500.0 / 19980.0), 0.1);
    // A flat spectrum over 20–20000 Hz has its centroid at the midpoint: (20 + 20000) / 2 = 10010
    // Hz.
    EXPECT_NEAR (m.spectralCentroidHz, 10010.0, 50.0);
    // Noise has no narrow peak, so the resonance figure stays low.
    EXPECT_LT (m.presenceResonanceDb, 3.0f);
}

TEST_F (AnalyzerSpectrum, NarrowPeakReadsAsPresenceResonance)
{
    const double rate = 48000.0;
    // Noise at 0.3 plus a 0.1 sine at 3100 Hz. That frequency lies inside the 1.5–5 kHz span the
    // resonance figure searches, and the single bin stands far above its noisy neighbours.
    auto n = noise (1, 480000, 0.3, 5);
    for (int i = 0; i < (int) n[0].size(); ++i)
        n[0][(size_t) i] += (float) sine (3100.0, 0.1, rate, i);
    auto m = analyse (n, rate);
    EXPECT_GT (m.presenceResonanceDb, 15.0f);
}

TEST_F (AnalyzerSpectrum, LowSampleRateLimitsTheTopBands)
{
    // At 22050 Hz, Nyquist is 11025 Hz, which cuts off the upper bands.
    const double rate = 22050.0;
    auto m = analyse (noise (2, 220500, 0.5, 9), rate);
    ASSERT_TRUE (m.valid);
    // air runs from 6 kHz to Nyquist: (11025 - 6000) of the (11025 - 20) Hz broadband
    EXPECT_NEAR (m.bandAirDb, 10.0 * std::log10 (5025.0 / 11005.0), 0.1);
    // 10–15 kHz lies partly below Nyquist, so it still holds power. 15–20 kHz lies wholly above
    // it, so it reads negative infinity.
    EXPECT_TRUE (std::isfinite (m.fineBandDb[fineIndex ("air_10k_15k")]));
    EXPECT_TRUE (isMinusInf (m.fineBandDb[fineIndex ("top_air_15k_20k")]));
}

TEST_F (AnalyzerSpectrum, BandedCorrelationPerBand)
{
    const double rate = 48000.0;
    // a bass tone common to both sides, a high-mid tone in opposite polarity, noise that
    // differs between the sides in the air band
    auto air = noise (2, 480000, 0.02, 21);
    // The 100 Hz tone is identical in both channels (bass correlation +1). The 3 kHz tone flips
    // sign on the right (high-mid correlation -1). Each channel carries its own quiet noise,
    // leaving the air band near 0. That noise also touches the other bands, which is why the
    // tolerances are not zero.
    auto m = analyse (generate (2, 480000, [&] (int ch, int i)
                                {
                                    const double common = sine (100.0, 0.3, rate, i);
                                    const double opposite = sine (3000.0, 0.2, rate, i) * (ch == 0 ? 1.0 : -1.0);
                                    return common + opposite + air[(size_t) ch][(size_t) i];
                                }), rate);
    ASSERT_TRUE (m.valid);
    EXPECT_NEAR (m.corBass, 1.0, 0.01);
    EXPECT_NEAR (m.corHighMid, -1.0, 0.01);
    EXPECT_NEAR (m.corAir, 0.0, 0.05);

    // a mono file, and bands without any power, read 1.0
    auto mono = analyse (generate (1, 96000, [rate] (int, int i) { return sine (1000.0, 0.5, rate, i); }), rate);
    // A single channel reads exactly 1.0 in every band. An all-zero stereo file does the same for
    // a band with no power.
    for (float c : { mono.corSub, mono.corBass, mono.corLowMid, mono.corMid, mono.corHighMid, mono.corAir })
        EXPECT_EQ (c, 1.0f);
    auto silent = analyse (generate (2, 96000, [] (int, int) { return 0.0; }), rate);
    EXPECT_EQ (silent.corBass, 1.0f);
}

TEST_F (AnalyzerSpectrum, BandsWithoutContentReadAsSilent)
{
    // A band 100 dB or more below the louder channel's broadband holds only rounding noise: it
    // reads 1.0 like a silent band, while a quiet band above that line is still measured.
    const double rate = 48000.0;
    const int frames = 240000;
    // Amplitude 7e-5 against the 0.5 tone is about 77 dB down over the whole spectrum.
    const auto quietNoise = noise (2, frames, 7.0e-5, 33); // air band about 80 dB below the tone
    struct Case
    {
        const char* name;
        std::function<double (int, int)> sample;
        float expectedAir, tolerance;
    };
    // With the tone alone, the air band holds only rounding noise, more than 100 dB down, so it
    // reads exactly 1.0. Added noise about 80 dB down is above that line, so it is measured, and
    // the two independent channels give a correlation near 0.
    const Case cases[] = {
        { "1 kHz tone in both channels", [&] (int, int i) { return sine (1000.0, 0.5, rate, i); }, 1.0f, 0.0f },
        { "tone with independent noise 80 dB down",
          [&] (int ch, int i) { return sine (1000.0, 0.5, rate, i) + quietNoise[(size_t) ch][(size_t) i]; }, 0.0f, 0.05f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = analyse (generate (2, frames, c.sample), rate);
        ASSERT_TRUE (m.valid);
        EXPECT_NEAR (m.corAir, c.expectedAir, c.tolerance);
    }

    // a hard-left file: every band of the silent right channel
    auto hardLeft = analyse (generate (2, frames, [&] (int ch, int i) { return ch == 0 ? quietNoise[0][(size_t) i] * 5000.0 : 0.0; }), rate);
    // The left channel carries the noise scaled by 5000 (amplitude 0.35) and the right is all
    // zeros. Every right-channel band falls under the 100 dB line, so each correlation reads 1.0.
    for (float c : { hardLeft.corSub, hardLeft.corBass, hardLeft.corLowMid, hardLeft.corMid, hardLeft.corHighMid, hardLeft.corAir })
        EXPECT_EQ (c, 1.0f);
}

TEST_F (AnalyzerSpectrum, SectionsCarryTheirOwnBalance)
{
    // bass for the first half, high-mid for the second: each section's levels are relative to
    // its own broadband
    const double rate = 16000.0;
    // 36 seconds at 16 kHz is 576000 frames per half, so 72 seconds in all. With the four sections
    // the test asserts, section 0 lies wholly in the bass half and section 3 wholly in the
    // high-mid half.
    const int half = 36 * (int) rate;
    auto m = analyse (generate (2, 2 * half, [&] (int, int i)
                                { return i < half ? sine (100.0, 0.5, rate, i) : sine (3000.0, 0.5, rate, i); }), rate);
    ASSERT_EQ (m.sections.size(), 4u);
    EXPECT_NEAR (m.sections[0].bassDb, 0.0, 0.05);
    EXPECT_LT (m.sections[0].highMidDb, -60.0f);
    EXPECT_NEAR (m.sections[3].highMidDb, 0.0, 0.05);
    EXPECT_LT (m.sections[3].bassDb, -60.0f);
    // The bass tone carries all the power for half the file, and an equal-level high-mid tone
    // carries it for the other half. Whole-file bass is therefore half the broadband:
    // 10·log10(0.5) ≈ -3.01 dB.
    EXPECT_NEAR (m.bandBassDb, 10.0 * std::log10 (0.5), 0.1);
}
