// What an open window costs when nothing happens in it: CPU time of the whole process while the
// editor sits on the desktop for a few seconds with a conversation shown and the input focused.
#include "ui/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
               + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
    }

    void BM_IdleEditor (benchmark::State& state)
    {
        TonehavenAudioProcessor processor;
        auto editor = std::make_unique<TonehavenAudioProcessorEditor> (processor);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        auto& store = editor->getConversationManager();
        const auto id = store.getCurrentConversationId();
        store.addMessage (id, "user", "How loud should the master be?");
        store.addMessage (id, "assistant", "Aim for about **-14 LUFS** integrated with peaks under -1 dBTP.");
        editor->switchToConversation (id);
        // Settling: fades, first paints and the chat view's last ticks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);

        double share = 0.0;
        for (auto _ : state)
        {
            const auto cpuBefore = processCpuSeconds();
            const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
            juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) state.range (0));
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
            share = (processCpuSeconds() - cpuBefore) / wall * 100.0;
        }
        state.counters["cpu_percent_of_one_core"] = share;
        editor->removeFromDesktop();
    }
    BENCHMARK (BM_IdleEditor)->Arg (5000)->Iterations (1)->Unit (benchmark::kMillisecond);
}
