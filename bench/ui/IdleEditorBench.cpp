// What an open window costs when nothing happens in it: CPU time of the whole process while the
// editor sits on the desktop with a conversation shown, the message loop waiting for events as a
// host's does (JUCE's runDispatchLoopUntil instead wakes every millisecond, which would be most of
// what is measured). The same wait without a window (/0) is the baseline, and a bare JUCE window
// of the same size with a tooltip window (/2) shows what the framework itself costs: on Linux each
// window's peer runs a 100 Hz timer for its deferred repaints, and tooltips poll the mouse.
#include "ui/editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace juce
{
    // JUCE's own message-loop step: with false it waits in poll() until an event arrives.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr int idleMs = 10000;

    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
               + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
    }

    /** Runs the message loop for ms, sleeping between events. */
    void waitForEvents (int ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        juce::Timer::callAfterDelay (ms, [] {});
        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    void BM_IdleEditor (benchmark::State& state)
    {
        TonehavenAudioProcessor processor;
        std::unique_ptr<juce::Component> editor;
        std::unique_ptr<juce::TooltipWindow> tips;
        if (state.range (0) == 2)
        {
            editor = std::make_unique<juce::Component>();
            editor->setSize (1296, 838);
            editor->setOpaque (true);
            tips = std::make_unique<juce::TooltipWindow> (editor.get(), 500);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        else if (state.range (0) == 1)
        {
            auto window = std::make_unique<TonehavenAudioProcessorEditor> (processor);
            window->addToDesktop (0);
            window->setVisible (true);
            auto& store = window->getConversationManager();
            const auto id = store.getCurrentConversationId();
            store.addMessage (id, "user", "How loud should the master be?");
            store.addMessage (id, "assistant", "Aim for about **-14 LUFS** integrated with peaks under -1 dBTP.");
            window->switchToConversation (id);
            editor = std::move (window);
        }

        // Settling: fades, first paints, the save of the new messages and the chat view's last ticks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (7000);

        double share = 0.0;
        for (auto _ : state)
        {
            const auto cpuBefore = processCpuSeconds();
            const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
            waitForEvents (idleMs);
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
            share = (processCpuSeconds() - cpuBefore) / wall * 100.0;
        }
        state.counters["cpu_percent_of_one_core"] = share;
        const char* labels[] = { "message loop alone", "window open", "bare JUCE window" };
        state.SetLabel (labels[state.range (0)]);
        tips.reset();
        if (editor != nullptr)
            editor->removeFromDesktop();
    }
    BENCHMARK (BM_IdleEditor)->Arg (0)->Arg (1)->Arg (2)->Iterations (1)->Unit (benchmark::kMillisecond);
}
