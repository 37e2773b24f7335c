// How long the host's thread is held when it deletes an instance whose chat is busy: an answer
// streaming in from the local service (the window already closed, so the answer went on without
// it), or a Listen capture running. Each iteration makes a fresh instance, brings it to that
// state (untimed) and times the deletion alone.
#include "devservice/DevService.h"
#include "plugin/chat/ChatSession.h"
#include "service/ServiceEndpoints.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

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

        for (auto _ : state)
        {
            state.PauseTiming();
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
            state.ResumeTiming();

            processor.reset();

            state.PauseTiming();
            pumpFor (50);
            state.ResumeTiming();
        }
        ServiceEndpoints::clearOverrides();
        service.stop();
    }
    BENCHMARK (BM_DeleteInstanceMidAnswer)->Iterations (50)->Unit (benchmark::kMillisecond);

    void BM_DeleteInstanceMidCapture (benchmark::State& state)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
            block.setSample (1, i, 0.2f);
        }
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            state.PauseTiming();
            auto processor = std::make_unique<TonehavenAudioProcessor>();
            processor->setRateAndBufferSizeDetails (48000.0, 512);
            processor->prepareToPlay (48000.0, 512);
            processor->getMixCapture().arm (48000.0);
            // Ten seconds recorded.
            for (int i = 0; i < 940; ++i)
                processor->processBlock (block, midi);
            state.ResumeTiming();

            processor.reset();
        }
    }
    BENCHMARK (BM_DeleteInstanceMidCapture)->Iterations (50)->Unit (benchmark::kMillisecond);
}
