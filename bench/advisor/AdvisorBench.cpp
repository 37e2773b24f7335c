#include "advisor/MeasurementReader.h"
#include "advisor/MixAdvisor.h"

#include <benchmark/benchmark.h>

// The local service writes the advisor's answer while the user waits for the first word, so the
// whole of it (reading the prompt block the request carries, judging every area, writing the
// markdown) must stay far below what a network round trip costs: the goal is a median under 5 ms.

namespace
{
    /** A full record as the analyser writes it for a 2:24 song: every figure, eight sections, and
        a few faults so that every part of the answer is written. */
    juce::String fullPromptBlock()
    {
        Tonehaven::AudioMeasurements m;
        m.valid = true;
        m.codec = "WAV file";
        m.sampleRate = 48000.0;
        m.bitDepth = 24;
        m.channels = 2;
        m.durationSec = 144.0;
        m.samplePeakDbL = -0.4f; m.samplePeakDbR = -0.5f;
        m.truePeakDbL = -0.2f; m.truePeakDbR = -0.3f;
        m.rmsDbL = -10.5f; m.rmsDbR = -10.9f;
        m.crestDbL = 10.1f; m.crestDbR = 10.4f;
        m.dcOffsetL = 0.0004f; m.dcOffsetR = -0.0001f;
        m.lrCorrelation = 0.62f; m.midSideRatioDb = 8.4f; m.monoSumLossDb = 1.1f; m.lrBalanceDb = 0.4f;
        m.integratedLufs = -8.7f; m.shortTermMaxLufs = -6.9f; m.momentaryMaxLufs = -5.8f; m.loudnessRangeLu = 5.6f;
        m.bandSubDb = -9.0f; m.bandBassDb = -3.5f; m.bandLowMidDb = -10.2f; m.bandMidDb = -9.1f;
        m.bandHighMidDb = -13.0f; m.bandAirDb = -19.5f; m.spectralCentroidHz = 1840.0f;
        const float fine[] = { -16.0f, -4.0f, -3.0f, -7.5f, -10.5f, -12.0f, -15.5f, -15.0f, -22.0f, -24.0f, -29.0f, -39.0f };
        std::copy (std::begin (fine), std::end (fine), m.fineBandDb.begin());
        m.corSub = 0.97f; m.corBass = 0.55f; m.corLowMid = 0.7f; m.corMid = 0.6f; m.corHighMid = 0.5f; m.corAir = 0.4f;
        m.harshnessDb = -11.0f; m.sibilanceDb = -21.0f; m.presenceResonanceDb = 19.5f;
        m.plrDb = 8.4f; m.avgShortTermCrestDb = 7.2f;
        for (int i = 0; i < 8; ++i)
            m.sections.push_back ({ i * 18.0, (i + 1) * 18.0, -12.0f + (float) (i % 3) * 2.5f, -9.0f, -4.0f - (float) (i % 2) * 5.0f,
                                    -11.0f, -10.0f, -14.0f - (float) (i % 4), -21.0f });
        return m.toPromptBlock();
    }
}

static void BM_AdvisorAnswerForAFullRecord (benchmark::State& state)
{
    const auto block = fullPromptBlock();
    const juce::String question ("Why does my low end feel boomy, and is it loud enough for streaming?");
    for (auto _ : state)
        benchmark::DoNotOptimize (Tonehaven::MixAdvisor::answer (Tonehaven::MeasurementReader::read (block), question));
}
BENCHMARK (BM_AdvisorAnswerForAFullRecord)->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
