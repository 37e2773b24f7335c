// Resident memory of plug-in instances with their windows open, as a session with several
// tracks holds them: one instance, then ten, each editor on the desktop and painted once. The
// second run has a profile of 300 conversations of 20 messages (about 2 KB each) on disk, which
// every open window shows in its sidebar.
#include "store/PlatformPaths.h"
#include "ui/editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>
#include <memory>
#include <vector>

namespace
{
    // Reads the second field of /proc/self/statm, the resident page count, and converts it to MiB.
    // For example, 25,600 pages of 4096 bytes give 100 MB. If the file cannot be read, resident
    // stays 0.
    double residentMegabytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    // One plug-in instance as a host holds it: the processor is prepared for 48 kHz and 512-frame
    // blocks, and its editor is on the desktop and visible.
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
        // The editor was built on *processor, so it is destroyed first.
        ~Instance()
        {
            editor.reset();
            processor.reset();
        }
        std::unique_ptr<TonehavenAudioProcessor> processor;
        std::unique_ptr<TonehavenAudioProcessorEditor> editor;
    };

    // Deletes the whole conversation folder first, so the run sees exactly count conversations on
    // disk, or none for 0. Each message is about 2 KB: the 57-character sentence repeated 35 times
    // is 1,995 bytes.
    void writeConversations (int count)
    {
        const auto folder = PlatformPaths::conversationStoreDir();
        folder.deleteRecursively();
        if (count == 0)
            return;
        ConversationManager store;
        const auto text = juce::String::repeatedString ("Cut 3 dB around 200 Hz on the pad bus and check in mono. ", 35);
        for (int c = 0; c < count; ++c)
        {
            const auto id = store.createConversation ("Mix notes " + juce::String (c));
            for (int m = 0; m < 20; ++m)
                store.addMessage (id, m % 2 == 0 ? "user" : "assistant", juce::String (m) + " " + text);
        }
        store.saveToStore (folder);
    }

    // Measures memory, not time, in one iteration. The counter per_extra_instance_MB spreads the
    // growth over the nine added instances, e.g. 200 MB for one and 380 MB for ten give 20 MB
    // each.
    void BM_InstanceMemory (benchmark::State& state)
    {
        writeConversations ((int) state.range (0));
        // Runs the message loop for 1.5 s so work the new editors post to it has run before memory
        // is read.
        auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (1500); };
        double one = 0.0, ten = 0.0;
        for (auto _ : state)
        {
            // Declared inside the loop, so all ten instances are destroyed when the iteration
            // ends.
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
    BENCHMARK (BM_InstanceMemory)->Arg (0)->Arg (300)->Iterations (1)->Unit (benchmark::kMillisecond);
}
