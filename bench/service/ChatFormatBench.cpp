#include "service/OpenAIClient.h"

#include <benchmark/benchmark.h>

// Serialising the request happens on every turn with the whole history window.
static void BM_SerialiseChatBody (benchmark::State& state)
{
    OpenAIClient::ChatRequest r;
    r.enableWebSearch = true;
    for (int i = 0; i < state.range (0); ++i)
        r.messages.add ({ i % 2 == 0 ? "user" : "assistant",
                          juce::String::repeatedString ("The low end is muddy around 200 Hz. ", 20) });

    for (auto _ : state)
        benchmark::DoNotOptimize (OpenAIClient::serialiseBody (r.toVar()));
}
BENCHMARK (BM_SerialiseChatBody)->Arg (4)->Arg (40);
