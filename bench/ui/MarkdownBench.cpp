#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/markdown/SimpleMarkdownParser.h"
#include "ui/BenchAnswers.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    using benchanswers::answerOfSize;

    void BM_ParseAnswer20KB (benchmark::State& state)
    {
        const auto text = answerOfSize (20 * 1024);
        for (auto _ : state)
        {
            auto tokens = SimpleMarkdownParser::parseMarkdownForStreaming (text, false, false, 0, false);
            auto tables = SimpleMarkdownParser::parseTablesOnly (text, false);
            benchmark::DoNotOptimize (tokens.data());
            benchmark::DoNotOptimize (tables.data());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }
    BENCHMARK (BM_ParseAnswer20KB)->Unit (benchmark::kMillisecond);

    // One streamed fragment of 40 bytes reaching a bubble that already holds range(0) bytes of the
    // answer, laid out as the chat view would before painting. The bubble is re-seeded (untimed)
    // before its text grows by more than a few fragments, so the size measured stays the size named.
    void BM_AppendChunkToStreamingBubble (benchmark::State& state)
    {
        const auto held = (int) state.range (0);
        const auto answer = answerOfSize (held + 64 * 1024);
        const auto seed = answer.substring (0, held);
        constexpr int chunkLength = 40, appendsPerSeed = 32;
        std::vector<juce::String> fragments;
        for (int i = 0; i < appendsPerSeed; ++i)
            fragments.push_back (answer.substring (held + i * chunkLength, held + (i + 1) * chunkLength));

        ChatBubbleComponent bubble;
        bubble.setSize (900, 100);
        bubble.setMessage ("", false, 0.75f, 0, 0);
        int appended = appendsPerSeed;
        for (auto _ : state)
        {
            if (appended == appendsPerSeed)
            {
                state.PauseTiming();
                bubble.setMessage ("", false, 0.75f, 0, 0);
                bubble.seedStreamingResume (seed);
                bubble.getCurrentRenderedHeight (900);
                appended = 0;
                state.ResumeTiming();
            }
            bubble.appendToStreamingText (fragments[(size_t) appended]);
            benchmark::DoNotOptimize (bubble.getCurrentRenderedHeight (900));
            ++appended;
        }
    }
    BENCHMARK (BM_AppendChunkToStreamingBubble)->Arg (1024)->Arg (10 * 1024)->Arg (50 * 1024)->Unit (benchmark::kMicrosecond);
}
