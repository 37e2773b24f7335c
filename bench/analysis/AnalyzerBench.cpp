#include "analysis/AudioAnalyzer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

// The analysis runs while the user types the message that goes with the attached mix, so it
// must finish well before the message is sent. The reference is ffmpeg's EBU R128 meter with
// true peak on the same file (it measures less than we do); the goal is at most 0.4 of its time
// and under 40 MB of memory beyond what the process held before.

namespace
{
    using Clock = std::chrono::steady_clock;

    /** A five-minute 48 kHz 24-bit stereo mix stand-in: filtered noise and a few tones whose
        level moves, partly correlated between the sides. Written once per run. */
    const juce::File& fiveMinuteMix()
    {
        static const juce::File file = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tonehaven-bench-mix", ".wav");
            const double rate = 48000.0;
            const int total = 300 * (int) rate;
            const int block = 48000;

            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::FileOutputStream (f), rate, 2, 24, {}, 0));
            juce::AudioBuffer<float> buffer (2, block);
            juce::Random random (42);
            double lowL = 0.0, lowR = 0.0;
            const double twoPi = juce::MathConstants<double>::twoPi;

            for (int start = 0; start < total; start += block)
            {
                for (int i = 0; i < block; ++i)
                {
                    const double t = (start + i) / rate;
                    const double swell = 0.6 + 0.4 * std::sin (twoPi * t / 37.0);
                    const double common = random.nextDouble() - 0.5;
                    lowL += 0.05 * (common + 0.3 * (random.nextDouble() - 0.5) - lowL);
                    lowR += 0.05 * (common + 0.3 * (random.nextDouble() - 0.5) - lowR);
                    const double tones = 0.2 * std::sin (twoPi * 110.0 * t) + 0.05 * std::sin (twoPi * 3300.0 * t);
                    buffer.setSample (0, i, (float) (swell * (0.8 * lowL + tones + 0.02 * common)));
                    buffer.setSample (1, i, (float) (swell * (0.8 * lowR + tones - 0.02 * common)));
                }
                writer->writeFromAudioSampleBuffer (buffer, 0, block);
            }
            writer.reset();
            std::atexit ([] { fiveMinuteMix().deleteFile(); });
            return f;
        }();
        return file;
    }

    juce::File findOnPath (const juce::String& name)
    {
        for (auto dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (auto f = juce::File (dir).getChildFile (name); f.existsAsFile())
                return f;
        return {};
    }

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** Wall time of ffmpeg's loudness meter over the file, or 0 when ffmpeg is missing. */
    double ffmpegSeconds (const juce::File& file)
    {
        static const auto ffmpeg = findOnPath ("ffmpeg");
        if (! ffmpeg.existsAsFile())
            return 0.0;

        juce::ChildProcess p;
        const auto start = Clock::now();
        if (! p.start (juce::StringArray { ffmpeg.getFullPathName(), "-nostats", "-i", file.getFullPathName(),
                                           "-af", "ebur128=peak=true", "-f", "null", "-" }, 0))
            return 0.0;
        p.waitForProcessToFinish (-1);
        return secondsSince (start);
    }

    /** A field of /proc/self/status in kB (Linux), or -1. */
    long statusKb (const std::string& field)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;
        while (std::getline (status, line))
            if (line.rfind (field + ":", 0) == 0)
                return std::stol (line.substr (field.size() + 1));
        return -1;
    }

    /** Starts a new peak-memory measurement (Linux resets the high-water mark on request). */
    void resetPeakMemory()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
    }
}

// Each iteration times one full analysis and, right next to it, one ffmpeg run on the same
// file, so both see the same machine load.
static void BM_AnalyseFiveMinuteStereoWav (benchmark::State& state)
{
    const auto& file = fiveMinuteMix();
    double analysisTotal = 0.0, ffmpegTotal = 0.0;
    long peakExtraKb = 0;

    for (auto _ : state)
    {
        resetPeakMemory();
        const long baselineKb = statusKb ("VmRSS");

        const auto start = Clock::now();
        auto m = Tonehaven::analyzeAudioFileSync (file, nullptr);
        const double seconds = secondsSince (start);
        benchmark::DoNotOptimize (m);
        if (! m.valid)
            state.SkipWithError (m.error.toRawUTF8());

        peakExtraKb = std::max (peakExtraKb, statusKb ("VmHWM") - baselineKb);
        state.SetIterationTime (seconds);
        analysisTotal += seconds;
        ffmpegTotal += ffmpegSeconds (file);
    }

    const double iterations = (double) state.iterations();
    state.counters["analysis_s"] = analysisTotal / iterations;
    state.counters["peak_extra_MB"] = (double) peakExtraKb / 1024.0;
    if (ffmpegTotal > 0.0)
    {
        state.counters["ffmpeg_s"] = ffmpegTotal / iterations;
        state.counters["ratio_to_ffmpeg"] = analysisTotal / ffmpegTotal;
    }
}
BENCHMARK (BM_AnalyseFiveMinuteStereoWav)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
