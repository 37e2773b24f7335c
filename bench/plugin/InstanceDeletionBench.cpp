// How long the host's thread is held when it deletes an instance whose chat is busy: an answer
// streaming in from the local service (the window already closed, so the answer went on without
// it), or a Listen capture running; and, to compare, an idle instance. Each iteration makes a fresh
// instance, brings it to that state (untimed) and times the deletion alone; "longest_ms" is the
// longest of the fifty.
#include "devservice/DevService.h"
#include "plugin/chat/ChatSession.h"
#include "service/ServiceEndpoints.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
    void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Deletes the instance, timing only that; the longest deletion is kept as a counter. */
    void timeDeletion (benchmark::State& state, std::unique_ptr<TonehavenAudioProcessor>& processor, double& longestMs)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.reset();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (took.count());
        longestMs = std::max (longestMs, took.count() * 1000.0);
    }

    void BM_DeleteIdleInstance (benchmark::State& state)
    {
        double longestMs = 0.0;
        for (auto _ : state)
        {
            auto processor = std::make_unique<TonehavenAudioProcessor>();
            processor->prepareToPlay (48000.0, 512);
            pumpFor (20);
            timeDeletion (state, processor, longestMs);
        }
        state.counters["longest_ms"] = longestMs;
    }
    BENCHMARK (BM_DeleteIdleInstance)->Iterations (50)->UseManualTime()->Unit (benchmark::kMillisecond);

    juce::String delta (int i)
    {
        return "{\"choices\":[{\"delta\":{\"content\":\"word" + juce::String (i) + " \"}}]}";
    }

    void BM_DeleteInstanceMidAnswer (benchmark::State& state)
    {
        DevService service;
        if (! service.start())
        {
            state.SkipWithError ("the local service did not start");
            return;
        }
        auto settings = ServiceEndpoints::builtIn();
        settings.webOrigin = service.getOrigin();
        ServiceEndpoints::setOverrides (settings);

        juce::StringArray events;
        for (int i = 0; i < 200; ++i)
            events.add (delta (i));

        double longestMs = 0.0;
        for (auto _ : state)
        {
            service.script ("/api/chat", DevService::ScriptedReply::eventStream (events, true, 20));
            auto processor = std::make_unique<TonehavenAudioProcessor>();
            processor->setApiKey (DevService::defaultDevToken);
            auto& session = processor->getChatSession();
            const auto id = session.getStore().createConversation ("Deletion");
            session.setCurrentConversationId (id);
            session.prepareSend();
            session.send ({ id, "Why is the low end muddy?", {}, {}, {}, {} });
            for (int waited = 0; waited < 3000 && session.getStore().getMessageHistory (id).getLast().content.length() < 20; waited += 10)
                pumpFor (10);

            timeDeletion (state, processor, longestMs);
            pumpFor (50);
        }
        state.counters["longest_ms"] = longestMs;
        ServiceEndpoints::clearOverrides();
        service.stop();
    }
    BENCHMARK (BM_DeleteInstanceMidAnswer)->Iterations (50)->UseManualTime()->Unit (benchmark::kMillisecond);

    void BM_DeleteInstanceMidCapture (benchmark::State& state)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
            block.setSample (1, i, 0.2f);
        }
        juce::MidiBuffer midi;

        double longestMs = 0.0;
        for (auto _ : state)
        {
            auto processor = std::make_unique<TonehavenAudioProcessor>();
            processor->setRateAndBufferSizeDetails (48000.0, 512);
            processor->prepareToPlay (48000.0, 512);
            processor->getMixCapture().arm (48000.0);
            // Ten seconds recorded.
            for (int i = 0; i < 940; ++i)
                processor->processBlock (block, midi);
            timeDeletion (state, processor, longestMs);
        }
        state.counters["longest_ms"] = longestMs;
    }
    BENCHMARK (BM_DeleteInstanceMidCapture)->Iterations (50)->UseManualTime()->Unit (benchmark::kMillisecond);
}
