#include "service/SseStreamParser.h"
#include "service/StreamDeltaDispatcher.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
    constexpr int readSize = 2048; // what the streaming job reads per call

    /** A streamed answer as the service sends it: one small text delta per event. */
    std::string makeStream (int deltas)
    {
        std::string s;
        for (int i = 0; i < deltas; ++i)
            s += "data: {\"object\":\"chat.completion.chunk\",\"model\":\"gpt-4o-mini\",\"choices\":[{\"index\":0,"
                 "\"delta\":{\"content\":\"word" + std::to_string (i) + " \"},\"finish_reason\":null}]}\n\n";
        s += "data: [DONE]\n\n";
        return s;
    }

    /** Runs the read loop over the stream, handing every text piece to sink. */
    template <typename Sink>
    void parseInReads (const std::string& stream, Sink&& sink, int pauseMicrosPerRead = 0)
    {
        SseStreamParser parser ("gpt-4o-mini", true);
        juce::String text;
        for (size_t at = 0; at < stream.size() && ! parser.isDone(); at += readSize)
        {
            parser.append (stream.data() + at, juce::jmin ((size_t) readSize, stream.size() - at));
            while (parser.takeLine (text))
                if (text.isNotEmpty())
                    sink (text);
            if (pauseMicrosPerRead > 0)
                std::this_thread::sleep_for (std::chrono::microseconds (pauseMicrosPerRead));
        }
    }
}

// Parsing alone: how many megabytes of event stream a worker gets through per second.
static void BM_SseParse (benchmark::State& state)
{
    const auto stream = makeStream (1000);
    int pieces = 0;
    for (auto _ : state)
        parseInReads (stream, [&pieces] (const juce::String&) { ++pieces; });

    benchmark::DoNotOptimize (pieces);
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) stream.size());
}
BENCHMARK (BM_SseParse)->Unit (benchmark::kMillisecond);

// Parsing on a worker while this (message) thread delivers the coalesced text. The counter is the
// number of message-thread calls per 1,000 deltas; the argument is a pause per 2 KiB read in
// microseconds (0: the whole answer is already buffered, 200: a steady network stream).
static void BM_SseCoalescedDelivery (benchmark::State& state)
{
    const int deltas = 1000;
    const auto stream = makeStream (deltas);
    const auto pause = (int) state.range (0);
    double calls = 0;

    for (auto _ : state)
    {
        auto alive = makeAliveFlag();
        int chunkCalls = 0;
        size_t deliveredBytes = 0;
        auto dispatcher = StreamDeltaDispatcher::create ([&] (const juce::String& s)
        {
            ++chunkCalls;
            deliveredBytes += s.getNumBytesAsUTF8();
        }, alive);

        std::atomic<bool> produced { false };
        size_t expectedBytes = 0;
        std::thread worker ([&]
        {
            parseInReads (stream, [&] (const juce::String& s) { expectedBytes += s.getNumBytesAsUTF8(); dispatcher->push (s); }, pause);
            produced = true;
        });

        while (! produced.load() || deliveredBytes < expectedBytes)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        worker.join();

        calls += chunkCalls;
    }

    state.counters["calls_per_1000_deltas"] = calls / (double) state.iterations() * 1000.0 / deltas;
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) stream.size());
}
BENCHMARK (BM_SseCoalescedDelivery)->Arg (0)->Arg (200)->Unit (benchmark::kMillisecond)->UseRealTime();
