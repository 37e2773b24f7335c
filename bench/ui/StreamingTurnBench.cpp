#include "plugin/chat/ChatTurnController.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/editor/PluginEditor.h"
#include "ui/BenchAnswers.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    // Prose and a short list: what is painted is text, whatever the size reached.
    const char* const paragraph =
        "The kick and bass **overlap** around 60 Hz; the sub sits *3 dB* above the reference, so cut the bass "
        "at `60 Hz` by 2 dB with a wide bell and keep the kick's tail short.\n\n"
        "- Check the low end in mono\n- Compare at matched loudness\n\n";

    // The message thread's share of one streamed fragment of 40 bytes, from the moment the event
    // reader's text is delivered: the turn controller stores it, the chat view appends it to the
    // streaming bubble and lays it out, and the part of the bubble in view is painted. The answer
    // already holds range(0) bytes; it is re-seeded (untimed) every 32 fragments so that the size
    // measured stays the size named.
    void BM_StreamedChunkToRepaintedBubble (benchmark::State& state)
    {
        const auto held = (int) state.range (0);
        const auto answer = benchanswers::answerOfSize (held + 64 * 1024, paragraph);
        const auto seed = answer.substring (0, held);
        constexpr int chunkLength = 40, appendsPerSeed = 32;
        std::vector<juce::String> fragments;
        for (int i = 0; i < appendsPerSeed; ++i)
            fragments.push_back (answer.substring (held + i * chunkLength, held + (i + 1) * chunkLength));

        TonehavenAudioProcessor processor;
        TonehavenAudioProcessorEditor editor (processor);
        auto& store = editor.getConversationManager();
        auto& turns = editor.getChatTurns();
        auto& view = editor.getChatView();
        const auto id = store.getCurrentConversationId();
        store.addMessage (id, "user", "How do I fix the low end?");
        juce::Image visible (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);

        auto reseed = [&]
        {
            store.removeMessagesAfter (id, 0);
            store.addMessage (id, "assistant", {});
            store.appendStreamedText (id, seed.dropLastCharacters (1));
            editor.loadConversationIntoChat (id);
            // The bubble takes up streaming with the first fragment; that happens once a turn.
            turns.appendToStreamingMessage (id, seed.getLastCharacters (1));
        };

        int appended = appendsPerSeed;
        for (auto _ : state)
        {
            if (appended == appendsPerSeed)
            {
                state.PauseTiming();
                reseed();
                appended = 0;
                state.ResumeTiming();
            }
            turns.appendToStreamingMessage (id, fragments[(size_t) appended]);
            // The view hands gathered text to the bubble on its tick; one fragment per tick here.
            view.tick();

            if (state.range (1) == 0)
            {
                ++appended;
                continue;
            }
            auto* bubble = view.getBubble (view.getMessages().size() - 1);
            juce::Graphics g (visible);
            g.setOrigin ({ 0, visible.getHeight() - bubble->getHeight() });
            bubble->paintEntireComponent (g, false);
            ++appended;
        }
    }
    BENCHMARK (BM_StreamedChunkToRepaintedBubble)->ArgsProduct ({ { 1024, 10 * 1024, 50 * 1024 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
}
