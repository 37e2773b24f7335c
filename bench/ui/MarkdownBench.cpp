#include "ui/ChatBubbleComponent.h"
#include "ui/SimpleMarkdownParser.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    // One section of a typical answer about a mix: headings, lists, bold figures, code, a link
    // and a table. Repeated to reach the sizes measured.
    const char* const section =
        "## Low end\n\n"
        "The kick and bass **overlap** around 60 Hz; the sub sits *3 dB* above the reference.\n\n"
        "- Cut the bass at `60 Hz` by 2 dB with a wide bell\n"
        "- Boost the kick at 55 Hz\n"
        "  and keep its tail short\n"
        "    - check it in mono\n\n"
        "| Band | Yours | Reference |\n"
        "|:--|--:|--:|\n"
        "| Sub | -18.2 dB | -20.1 dB |\n"
        "| Low mids | -16.9 dB | -13.4 dB |\n\n"
        "1. Add 2 dB around 300 Hz on the guitar bus\n"
        "2. Compare with the [loudness guide](https://example.com/guide) at matched level\n\n"
        "Most of the remaining difference is arrangement, not processing: the reference simply has "
        "more parts playing in the low mids during the chorus, so the mix feels fuller at the same loudness.\n\n";

    juce::String answerOfSize (int bytes)
    {
        juce::String text;
        while (text.getNumBytesAsUTF8() < (size_t) bytes)
            text << section;
        return text;
    }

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
