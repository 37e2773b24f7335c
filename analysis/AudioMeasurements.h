#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <limits>
#include <vector>

namespace Tonehaven
{
    /** One row of the fine tonal-balance table: the name is also the JSON key after "fine_". */
    struct FineBand
    {
        const char* name;
        double lowerHz;
        double upperHz;
    };

    inline constexpr std::array<FineBand, 12> kFineBands { {
        { "sub_20_40", 20.0, 40.0 },
        { "low_bass_40_80", 40.0, 80.0 },
        { "bass_80_160", 80.0, 160.0 },
        { "upper_bass_160_320", 160.0, 320.0 },
        { "low_mid_320_640", 320.0, 640.0 },
        { "mid_640_1k3", 640.0, 1300.0 },
        { "upper_mid_1k3_2k6", 1300.0, 2600.0 },
        { "presence_2k6_4k", 2600.0, 4000.0 },
        { "hi_presence_4k_6k", 4000.0, 6000.0 },
        { "brilliance_6k_10k", 6000.0, 10000.0 },
        { "air_10k_15k", 10000.0, 15000.0 },
        { "top_air_15k_20k", 15000.0, 20000.0 },
    } };

    /** What the analyser measured in one audio file: the only numeric facts about a mix that the
        assistant is given. A plain value; missing levels are negative infinity.

        Threading: a value type with no shared state; the text forms may be built on any thread. */
    struct AudioMeasurements
    {
        static constexpr float minusInf = -std::numeric_limits<float>::infinity();

        /** Loudness and tonal balance of one stretch of a longer file. */
        struct Section
        {
            double startSec = 0.0;
            double endSec = 0.0;
            float lufs = minusInf;
            // dB relative to the section's own 20 Hz - 20 kHz broadband
            float subDb = minusInf;
            float bassDb = minusInf;
            float lowMidDb = minusInf;
            float midDb = minusInf;
            float highMidDb = minusInf;
            float airDb = minusInf;
        };

        bool valid = false;
        /** Why the analysis failed; empty when valid. */
        juce::String error;
        /** The decoder's format name, e.g. "WAV file". */
        juce::String codec;
        double sampleRate = 0.0;
        /** Bits per sample of the stored data; 0 for compressed formats. */
        int bitDepth = 0;
        int channels = 0;
        double durationSec = 0.0;

        float samplePeakDbL = minusInf;
        float samplePeakDbR = minusInf;
        float truePeakDbL = minusInf;
        float truePeakDbR = minusInf;
        float rmsDbL = minusInf;
        float rmsDbR = minusInf;
        float crestDbL = 0.0f;
        float crestDbR = 0.0f;
        float dcOffsetL = 0.0f;
        float dcOffsetR = 0.0f;
        int clippedSamplesL = 0;
        int clippedSamplesR = 0;

        float lrCorrelation = 0.0f;
        float midSideRatioDb = 0.0f;
        float monoSumLossDb = 0.0f;
        /** Positive when the right channel is louder. */
        float lrBalanceDb = 0.0f;
        /** A mono file, or a stereo file whose channels are (nearly) identical. */
        bool isMono = false;

        float integratedLufs = minusInf;
        float shortTermMaxLufs = minusInf;
        float momentaryMaxLufs = minusInf;
        float loudnessRangeLu = 0.0f;

        // dB relative to the 20 Hz - 20 kHz broadband
        float bandSubDb = minusInf;
        float bandBassDb = minusInf;
        float bandLowMidDb = minusInf;
        float bandMidDb = minusInf;
        float bandHighMidDb = minusInf;
        float bandAirDb = minusInf;
        float spectralCentroidHz = 0.0f;

        /** One level per kFineBands row, in dB relative to the broadband. */
        std::array<float, kFineBands.size()> fineBandDb { minusInf, minusInf, minusInf, minusInf,
                                                          minusInf, minusInf, minusInf, minusInf,
                                                          minusInf, minusInf, minusInf, minusInf };

        /** Correlation of left and right within each broad band. */
        float corSub = 1.0f;
        float corBass = 1.0f;
        float corLowMid = 1.0f;
        float corMid = 1.0f;
        float corHighMid = 1.0f;
        float corAir = 1.0f;

        float harshnessDb = minusInf;
        float sibilanceDb = minusInf;
        float presenceResonanceDb = 0.0f;
        float plrDb = 0.0f;
        float avgShortTermCrestDb = 0.0f;

        /** Time sections; empty for files under 12 s. */
        std::vector<Section> sections;

        /** A failed analysis: every figure at its default. */
        static AudioMeasurements failure (const juce::String& errorText);

        /** The record as a multi-line JSON object (sent as "audio_measurements"). Levels that are
            missing are written as the string "-inf"; a level that is +inf is written as "inf" and
            one that is NaN as null, never as a missing level. */
        juce::String toJsonString() const;

        /** The "MEASUREMENTS" block put into the conversation sent to the model. */
        juce::String toPromptBlock() const;
    };
}
