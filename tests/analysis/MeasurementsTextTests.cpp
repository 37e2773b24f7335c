/*
 * Pins down the two text forms of AudioMeasurements. toPromptBlock gives one line per group of
 * figures after a fixed header; toJsonString gives a JSON object with a fixed key order.
 * stereoRecord fills every field by hand, so the expected strings can be written out exactly.
 * Single tests then change one field at a time to cover mono output, non-finite values, failures
 * and float round trips. One test feeds real silence through the analyser. The JSON is read back
 * with JsonText::parse, which checks key order, the string forms of infinities and exact float
 * values.
 */
#include "analysis/AudioAnalyzer.h"
#include "analysis/AudioMeasurements.h"
#include "analysis/TestAudio.h"
#include "base/JsonText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Tonehaven::AudioMeasurements;

namespace
{
    // Used for both signs of infinity in the records and cases below.
    constexpr float inf = std::numeric_limits<float>::infinity();

    // The values are chosen to show rounding in the prompt. For example, truePeakDbR -0.95f is
    // stored as -0.94999999 and prints -0.9, rmsDbR -12.05f is stored just below -12.05 and prints
    // -12.1, and corBass 0.951 prints 0.95 at two decimals.
    AudioMeasurements stereoRecord()
    {
        AudioMeasurements m;
        m.valid = true;
        m.codec = "WAV file";
        m.sampleRate = 48000.0;
        m.bitDepth = 24;
        m.channels = 2;
        m.durationSec = 75.4;
        m.samplePeakDbL = -0.04f;
        m.samplePeakDbR = -1.26f;
        m.truePeakDbL = 0.31f;
        m.truePeakDbR = -0.95f;
        m.rmsDbL = -11.52f;
        m.rmsDbR = -12.05f;
        m.crestDbL = 11.48f;
        m.crestDbR = 10.79f;
        m.dcOffsetL = 0.000123f;
        m.dcOffsetR = -0.0000049f;
        m.clippedSamplesL = 17;
        m.clippedSamplesR = 0;
        m.lrCorrelation = 0.8765f;
        m.midSideRatioDb = 12.34f;
        m.monoSumLossDb = 0.56f;
        m.lrBalanceDb = -0.53f;
        m.integratedLufs = -9.87f;
        m.shortTermMaxLufs = -7.65f;
        m.momentaryMaxLufs = -6.54f;
        m.loudnessRangeLu = 4.32f;
        m.bandSubDb = -18.25f;
        m.bandBassDb = -6.1f;
        m.bandLowMidDb = -9.99f;
        m.bandMidDb = -5.05f;
        m.bandHighMidDb = -12.0f;
        m.bandAirDb = -21.75f;
        m.spectralCentroidHz = 2345.678f;
        // Twelve values, one for each fine band, in the order the prompt and JSON list them.
        m.fineBandDb = { -20.1f, -12.2f, -9.3f, -10.4f, -11.5f, -9.6f, -13.7f, -15.8f, -17.9f, -19.0f, -25.1f, -40.2f };
        m.corSub = 0.99f;
        m.corBass = 0.951f;
        m.corLowMid = 0.876f;
        m.corMid = 0.5f;
        m.corHighMid = 0.2345f;
        m.corAir = -0.1f;
        m.harshnessDb = -8.76f;
        m.sibilanceDb = -16.5f;
        m.presenceResonanceDb = 6.78f;
        m.plrDb = 10.18f;
        m.avgShortTermCrestDb = 9.87f;
        // Each row is start and end seconds, then lufs, then the six bands. The all-minus-infinity
        // third row shows how a section without measurable level prints.
        m.sections = {
            { 0.0, 25.1, -10.5f, -18.0f, -6.0f, -10.0f, -5.0f, -12.0f, -22.0f },
            { 25.1, 50.2, -9.2f, -17.5f, -6.2f, -9.8f, -5.1f, -11.5f, -21.0f },
            { 50.2, 75.4, -inf, -inf, -inf, -inf, -inf, -inf, -inf },
        };
        return m;
    }

    // Every successful prompt block begins with this line. A failed one uses a single
    // "unavailable" line instead.
    const char* const header = "MEASUREMENTS (computed locally before sending \xe2\x80\x94 these are the ONLY numeric facts; do not invent others):\n";
}

TEST (MeasurementsPromptBlock, StereoWithSections)
{
    // Formatting worked from stereoRecord. Correlation 0.8765 prints 0.877 at three decimals. The
    // DC offsets print at five decimals: 0.000123 → 0.00012, and -0.0000049 → -0.00000, keeping
    // its sign. Section times print as m:ss without rounding up: 25.1 → 0:25, 75.4 → 1:15.
    // Centroid 2345.678 prints 2345.68.
    const juce::String expected = juce::String::fromUTF8 (header) + juce::String::fromUTF8 (
        "[file] codec=WAV file sr=48000Hz bits=24 ch=2 dur=75.40s\n"
        "[stereo] correlation=0.877 mid/side_ratio=12.3dB mono_sum_loss=0.6dB lr_balance=-0.5dB (positive=R louder)\n"
        "[levels_L] sample_peak=-0.0dBFS true_peak=0.3dBTP rms=-11.5dBFS crest=11.5dB dc=0.00012 clipped_samples=17\n"
        "[levels_R] sample_peak=-1.3dBFS true_peak=-0.9dBTP rms=-12.1dBFS crest=10.8dB dc=-0.00000 clipped_samples=0\n"
        "[loudness] integrated=-9.9LUFS short_term_max=-7.7LUFS momentary_max=-6.5LUFS LRA=4.3LU (BS.1770-4 K-weighted, gated)\n"
        "[dynamics] PLR=10.2dB avg_short_term_crest=9.9dB (PLR=truepeak-integrated; low PLR ~<8 => heavily limited/squashed; crest is mean per-100ms peak-RMS)\n"
        "[spectrum_rel_dB_to_broadband_20_20k] sub_20_60=-18.2 bass_60_250=-6.1 low_mid_250_500=-10.0 mid_500_2k=-5.1 high_mid_2k_6k=-12.0 air_6k_20k=-21.8\n"
        "[spectral] centroid=2345.68Hz\n"
        "[tonal_balance_fine_rel_dB_to_broadband] sub_20_40=-20.1 low_bass_40_80=-12.2 bass_80_160=-9.3 upper_bass_160_320=-10.4 low_mid_320_640=-11.5 mid_640_1k3=-9.6 upper_mid_1k3_2k6=-13.7 presence_2k6_4k=-15.8 hi_presence_4k_6k=-17.9 brilliance_6k_10k=-19.0 air_10k_15k=-25.1 top_air_15k_20k=-40.2\n"
        "[harshness] presence_2k_5k=-8.8dB sibilance_5k_9k=-16.5dB presence_resonance_peak=6.8dB (first two rel broadband; resonance_peak = hottest 1.5-5k bin above its local envelope, high => narrow harsh resonance)\n"
        "[banded_correlation_pearson] sub=0.99 bass=0.95 low_mid=0.88 mid=0.50 high_mid=0.23 air=-0.10\n"
        "[sections] 3 contiguous time-sections (real measured timestamps). lufs=gated mean loudness; band values are dB rel to EACH section's OWN broadband, same convention as [spectrum_*]. Compare rows to localise issues that move in TIME (e.g. a chorus that turns harsher or denser than the verse) \xe2\x80\x94 a whole-file average hides these:\n"
        "  0:00-0:25 lufs=-10.5 sub=-18.0 bass=-6.0 low_mid=-10.0 mid=-5.0 high_mid=-12.0 air=-22.0\n"
        "  0:25-0:50 lufs=-9.2 sub=-17.5 bass=-6.2 low_mid=-9.8 mid=-5.1 high_mid=-11.5 air=-21.0\n"
        "  0:50-1:15 lufs=-inf sub=-inf bass=-inf low_mid=-inf mid=-inf high_mid=-inf air=-inf\n");

    EXPECT_EQ (stereoRecord().toPromptBlock(), expected);
}

TEST (MeasurementsPromptBlock, MonoFileLeavesOutTheRightChannelAndCorrelation)
{
    // A mono record drops [levels_R] and the banded-correlation line and replaces the stereo
    // figures with one sentence. The cleared sections drop the [sections] block.
    auto m = stereoRecord();
    m.isMono = true;
    m.channels = 1;
    m.sampleRate = 44100.0;
    // A bit depth of 0 prints as n/a.
    m.bitDepth = 0;
    m.durationSec = 3.5;
    // A NaN LRA prints n/a, still followed by its LU unit.
    m.loudnessRangeLu = std::numeric_limits<float>::quiet_NaN();
    // A very large centroid switches to exponent form with six significant digits: 1.23457e+08.
    m.spectralCentroidHz = 123456789.0f;
    // An infinite DC offset prints n/a. An infinite peak level prints inf, as the last test shows.
    m.dcOffsetL = inf;
    m.sections.clear();

    const juce::String expected = juce::String::fromUTF8 (header) + juce::String::fromUTF8 (
        "[file] codec=WAV file sr=44100Hz bits=n/a ch=1 dur=3.50s\n"
        "[stereo] file is effectively mono (L=R)\n"
        "[levels_L] sample_peak=-0.0dBFS true_peak=0.3dBTP rms=-11.5dBFS crest=11.5dB dc=n/a clipped_samples=17\n"
        "[loudness] integrated=-9.9LUFS short_term_max=-7.7LUFS momentary_max=-6.5LUFS LRA=n/aLU (BS.1770-4 K-weighted, gated)\n"
        "[dynamics] PLR=10.2dB avg_short_term_crest=9.9dB (PLR=truepeak-integrated; low PLR ~<8 => heavily limited/squashed; crest is mean per-100ms peak-RMS)\n"
        "[spectrum_rel_dB_to_broadband_20_20k] sub_20_60=-18.2 bass_60_250=-6.1 low_mid_250_500=-10.0 mid_500_2k=-5.1 high_mid_2k_6k=-12.0 air_6k_20k=-21.8\n"
        "[spectral] centroid=1.23457e+08Hz\n"
        "[tonal_balance_fine_rel_dB_to_broadband] sub_20_40=-20.1 low_bass_40_80=-12.2 bass_80_160=-9.3 upper_bass_160_320=-10.4 low_mid_320_640=-11.5 mid_640_1k3=-9.6 upper_mid_1k3_2k6=-13.7 presence_2k6_4k=-15.8 hi_presence_4k_6k=-17.9 brilliance_6k_10k=-19.0 air_10k_15k=-25.1 top_air_15k_20k=-40.2\n"
        "[harshness] presence_2k_5k=-8.8dB sibilance_5k_9k=-16.5dB presence_resonance_peak=6.8dB (first two rel broadband; resonance_peak = hottest 1.5-5k bin above its local envelope, high => narrow harsh resonance)\n");

    EXPECT_EQ (m.toPromptBlock(), expected);
}

TEST (MeasurementsPromptBlock, SilentFileFromTheAnalyser)
{
    testsupport::TempDir dir;
    auto file = dir.file ("silence.wav");
    // Two seconds of 16-bit zeros in stereo at 48 kHz, measured by the real analyser.
    testaudio::writeWav (file, testaudio::Channels (2, std::vector<float> (48000 * 2, 0.0f)), 48000.0, testaudio::Encoding::pcm16);
    auto m = Tonehaven::analyzeAudioFileSync (file, nullptr);

    // Silence makes L equal R, so the stereo file prints as mono. Levels and band figures are
    // minus infinity, but crest, LRA, PLR, centroid and resonance come out as zero.
    const juce::String expected = juce::String::fromUTF8 (header) + juce::String::fromUTF8 (
        "[file] codec=WAV file sr=48000Hz bits=16 ch=2 dur=2.00s\n"
        "[stereo] file is effectively mono (L=R)\n"
        "[levels_L] sample_peak=-infdBFS true_peak=-infdBTP rms=-infdBFS crest=0.0dB dc=0.00000 clipped_samples=0\n"
        "[loudness] integrated=-infLUFS short_term_max=-infLUFS momentary_max=-infLUFS LRA=0.0LU (BS.1770-4 K-weighted, gated)\n"
        "[dynamics] PLR=0.0dB avg_short_term_crest=0.0dB (PLR=truepeak-integrated; low PLR ~<8 => heavily limited/squashed; crest is mean per-100ms peak-RMS)\n"
        "[spectrum_rel_dB_to_broadband_20_20k] sub_20_60=-inf bass_60_250=-inf low_mid_250_500=-inf mid_500_2k=-inf high_mid_2k_6k=-inf air_6k_20k=-inf\n"
        "[spectral] centroid=0Hz\n"
        "[tonal_balance_fine_rel_dB_to_broadband] sub_20_40=-inf low_bass_40_80=-inf bass_80_160=-inf upper_bass_160_320=-inf low_mid_320_640=-inf mid_640_1k3=-inf upper_mid_1k3_2k6=-inf presence_2k6_4k=-inf hi_presence_4k_6k=-inf brilliance_6k_10k=-inf air_10k_15k=-inf top_air_15k_20k=-inf\n"
        "[harshness] presence_2k_5k=-infdB sibilance_5k_9k=-infdB presence_resonance_peak=0.0dB (first two rel broadband; resonance_peak = hottest 1.5-5k bin above its local envelope, high => narrow harsh resonance)\n");

    EXPECT_EQ (m.toPromptBlock(), expected);

    // In JSON, minus infinity is written as the string "-inf", while the zero crest stays a
    // double.
    auto json = JsonText::parse (m.toJsonString());
    EXPECT_EQ (json["sample_peak_db_l"].toString(), "-inf");
    EXPECT_EQ (json["integrated_lufs"].toString(), "-inf");
    EXPECT_TRUE (json["crest_db_l"].isDouble());
    EXPECT_EQ ((double) json["crest_db_l"], 0.0);
}

TEST (MeasurementsPromptBlock, FailedAnalysis)
{
    // failure() puts its reason in parentheses. A default-constructed record has no reason, so it
    // prints the bare line.
    EXPECT_EQ (AudioMeasurements::failure ("cancelled").toPromptBlock(), "MEASUREMENTS: unavailable (cancelled)\n");
    EXPECT_EQ (AudioMeasurements().toPromptBlock(), "MEASUREMENTS: unavailable\n");

    // A failed record still writes its fields with default values. Codec is empty, true peak is
    // "-inf" and banded correlation is 1.0. No sections key is written.
    auto json = JsonText::parse (AudioMeasurements::failure ("read error mid-file").toJsonString());
    EXPECT_FALSE ((bool) json["valid"]);
    EXPECT_EQ (json["error"].toString(), "read error mid-file");
    EXPECT_EQ (json["codec"].toString(), "");
    EXPECT_EQ (json["true_peak_db_r"].toString(), "-inf");
    EXPECT_EQ ((double) json["cor_air"], 1.0);
    EXPECT_FALSE (json.hasProperty ("sections"));
}

TEST (MeasurementsJson, KeysInOrder)
{
    auto m = stereoRecord();
    const auto text = m.toJsonString();
    // Line breaks are LF only. Whole-number doubles keep a ".0", as sample_rate 48000.0 shows.
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.startsWith ("{\n  \"valid\": true,\n  \"codec\": \"WAV file\",\n  \"sample_rate\": 48000.0,\n"));

    // 45 fixed keys, then one fine_<name> key for each kFineBands entry, then sections: 58 keys
    // for this record.
    juce::StringArray expected { "valid", "codec", "sample_rate", "bit_depth", "channels", "duration_sec",
                                 "sample_peak_db_l", "sample_peak_db_r", "true_peak_db_l", "true_peak_db_r", "rms_db_l", "rms_db_r",
                                 "crest_db_l", "crest_db_r", "dc_offset_l", "dc_offset_r", "clipped_samples_l", "clipped_samples_r",
                                 "lr_correlation", "mid_side_ratio_db", "mono_sum_loss_db", "lr_balance_db", "is_mono",
                                 "integrated_lufs", "short_term_max_lufs", "momentary_max_lufs", "loudness_range_lu",
                                 "band_sub_db", "band_bass_db", "band_low_mid_db", "band_mid_db", "band_high_mid_db", "band_air_db",
                                 "spectral_centroid_hz", "cor_sub", "cor_bass", "cor_low_mid", "cor_mid", "cor_high_mid", "cor_air",
                                 "harshness_db", "sibilance_db", "presence_resonance_db", "plr_db", "avg_short_term_crest_db" };
    for (auto& band : Tonehaven::kFineBands)
        expected.add ("fine_" + juce::String (band.name));
    expected.add ("sections");

    auto json = JsonText::parse (text);
    // Reads the property names in the order the parsed object holds them.
    auto& props = json.getDynamicObject()->getProperties();
    juce::StringArray keys;
    for (int i = 0; i < props.size(); ++i)
        keys.add (props.getName (i).toString());
    EXPECT_EQ (keys, expected);

    juce::StringArray sectionKeys;
    auto& sectionProps = json["sections"][0].getDynamicObject()->getProperties();
    for (int i = 0; i < sectionProps.size(); ++i)
        sectionKeys.add (sectionProps.getName (i).toString());
    EXPECT_EQ (sectionKeys, (juce::StringArray { "start_sec", "end_sec", "lufs", "sub_db", "bass_db", "low_mid_db",
                                                 "mid_db", "high_mid_db", "air_db" }));
    // Minus infinity inside a section is written as a string too. A valid record writes no error
    // key.
    EXPECT_EQ (json["sections"][2]["air_db"].toString(), "-inf");
    EXPECT_TRUE ((bool) json["error"].isVoid());

    // An empty sections list leaves the key out entirely.
    m.sections.clear();
    EXPECT_FALSE (JsonText::parse (m.toJsonString()).hasProperty ("sections"));
}

TEST (MeasurementsJson, FloatsReadBackExactlyWithShortDecimals)
{
    auto m = stereoRecord();
    // A tiny value, a value with three decimals and a repeating fraction stress the shortest
    // decimal form.
    m.dcOffsetR = 3.0e-7f;
    m.bandSubDb = -123.456f;
    m.crestDbL = 1.0f / 3.0f;
    const auto text = m.toJsonString();

    // Floats print with the fewest decimals that read back to the same float. For example, -11.52f
    // prints -11.52 rather than its longer double expansion.
    EXPECT_TRUE (text.contains ("\"rms_db_l\": -11.52,"));
    EXPECT_TRUE (text.contains ("\"band_bass_db\": -6.1,"));
    EXPECT_TRUE (text.contains ("\"band_high_mid_db\": -12.0,"));
    EXPECT_TRUE (text.contains ("\"duration_sec\": 75.4,"));
    EXPECT_TRUE (text.contains ("\"clipped_samples_l\": 17,"));
    EXPECT_TRUE (text.contains ("\"is_mono\": false,"));

    // no number carries more than 15 decimals
    for (auto& line : juce::StringArray::fromLines (text))
    {
        // Takes the text after ": " and strips the trailing comma. Quoted values are skipped, so
        // strings such as the codec and "-inf" are not counted.
        auto value = line.fromFirstOccurrenceOf (": ", false, false).trimCharactersAtEnd (",");
        if (value.containsChar ('.') && ! value.startsWithChar ('"'))
        {
            EXPECT_LE (value.fromFirstOccurrenceOf (".", false, false).length(), 15) << line;
        }
    }

    auto json = JsonText::parse (text);
    // Converting the parsed double back to float must give the identical stored float.
    EXPECT_EQ ((float) (double) json["rms_db_l"], m.rmsDbL);
    EXPECT_EQ ((float) (double) json["dc_offset_l"], m.dcOffsetL);
    EXPECT_EQ ((float) (double) json["dc_offset_r"], m.dcOffsetR);
    EXPECT_EQ ((float) (double) json["band_sub_db"], m.bandSubDb);
    EXPECT_EQ ((float) (double) json["crest_db_l"], m.crestDbL);
    EXPECT_EQ ((float) (double) json["spectral_centroid_hz"], m.spectralCentroidHz);
    EXPECT_EQ ((float) (double) json["fine_top_air_15k_20k"], m.fineBandDb[11]);
    // Section times are doubles, so 50.2 reads back exactly as a double.
    EXPECT_EQ ((double) json["sections"][1]["end_sec"], 50.2);
}

TEST (MeasurementsJson, OnlyAMissingLevelIsWrittenAsMinusInf)
{
    // A value that is not finite is written in JSON and prompt form by its own rule.
    struct Case { float level; const char* json; const char* prompt; };
    // Minus infinity and plus infinity become the strings "-inf" and "inf". NaN becomes null in
    // JSON but nan in the prompt. A finite level stays a plain number.
    const Case cases[] = {
        { -inf, "\"sample_peak_db_l\": \"-inf\"", "sample_peak=-infdBFS" },
        { inf, "\"sample_peak_db_l\": \"inf\"", "sample_peak=infdBFS" },
        { std::numeric_limits<float>::quiet_NaN(), "\"sample_peak_db_l\": null", "sample_peak=nandBFS" },
        { -3.5f, "\"sample_peak_db_l\": -3.5", "sample_peak=-3.5dBFS" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        auto m = stereoRecord();
        m.samplePeakDbL = c.level;
        EXPECT_TRUE (m.toJsonString().contains (c.json));
        EXPECT_TRUE (m.toPromptBlock().contains (juce::String ("[levels_L] ") + c.prompt));
    }
}
