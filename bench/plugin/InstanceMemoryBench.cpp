// Resident memory of plug-in instances with their windows open, as a session with several
// tracks holds them: one instance, then ten, each editor on the desktop and painted once.
#include "ui/editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>
#include <memory>
#include <vector>

namespace
{
    double residentMegabytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    struct Instance
    {
        Instance()
        {
            processor = std::make_unique<TonehavenAudioProcessor>();
            processor->setRateAndBufferSizeDetails (48000.0, 512);
            processor->prepareToPlay (48000.0, 512);
            editor = std::make_unique<TonehavenAudioProcessorEditor> (*processor);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        ~Instance()
        {
            editor.reset();
            processor.reset();
        }
        std::unique_ptr<TonehavenAudioProcessor> processor;
        std::unique_ptr<TonehavenAudioProcessorEditor> editor;
    };

    void BM_InstanceMemory (benchmark::State& state)
    {
        auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (1500); };
        double one = 0.0, ten = 0.0;
        for (auto _ : state)
        {
            std::vector<std::unique_ptr<Instance>> instances;
            instances.push_back (std::make_unique<Instance>());
            settle();
            one = residentMegabytes();
            while (instances.size() < 10)
                instances.push_back (std::make_unique<Instance>());
            settle();
            ten = residentMegabytes();
        }
        state.counters["rss_1_MB"] = one;
        state.counters["rss_10_MB"] = ten;
        state.counters["per_extra_instance_MB"] = (ten - one) / 9.0;
    }
    BENCHMARK (BM_InstanceMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
}
