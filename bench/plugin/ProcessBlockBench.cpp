// What listening costs the audio thread: processBlock on a 512-frame stereo block, with and
// without a capture armed. The capture is re-armed before it fills, outside the timing.
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    void BM_ProcessBlock (benchmark::State& state)
    {
        const bool listening = state.range (0) != 0;
        TonehavenAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> block (2, 512);
        juce::Random random (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, random.nextFloat() - 0.5f);
        juce::MidiBuffer midi;

        auto& capture = processor.getMixCapture();
        const auto capacity = MixCapture::maxFramesFor (48000.0);
        if (listening)
            capture.arm (48000.0);

        for (auto _ : state)
        {
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            if (listening && capture.getCapturedFrames() + 512 > capacity)
            {
                state.PauseTiming();
                capture.arm (48000.0);
                state.ResumeTiming();
            }
        }
        state.SetLabel (listening ? "listening" : "not listening");
    }
}

BENCHMARK (BM_ProcessBlock)->Arg (0)->Arg (1);
