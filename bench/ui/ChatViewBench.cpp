// A long conversation in the chat view: the time to paint one frame while scrolling through it,
// and the layout work of one tick while an answer streams at its end.
#include "ui/BenchAnswers.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
    /** 1,000 messages: short questions, and answers of one to three sections of markdown with a table. */
    juce::Array<ChatDisplayMessage> longConversation()
    {
        // Even indices are user questions and odd ones answers of (i / 2) % 3 + 1 sections. For
        // example, i = 1 gets one section, i = 3 gets two and i = 5 gets three, since 5 / 2 = 2.
        juce::Array<ChatDisplayMessage> all;
        for (int i = 0; i < 1000; ++i)
        {
            ChatDisplayMessage m;
            m.isUser = i % 2 == 0;
            m.conversationIndex = i;
            if (m.isUser)
                m.text = "Question " + juce::String (i / 2) + ": how does the low end of this version compare?";
            else
                for (int s = 0; s <= (i / 2) % 3; ++s)
                    m.text << benchanswers::section;
            all.add (m);
        }
        return all;
    }

    // Sorts the samples in place and reads p50 at index size / 2 and p95 at size * 95 / 100,
    // clamped to the last index. With 100 samples p95 is index 95, and with 10 it is index 9. No
    // samples adds no counters.
    void reportPercentiles (benchmark::State& state, std::vector<double>& ms)
    {
        if (ms.empty())
            return;
        std::sort (ms.begin(), ms.end());
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p95_ms"] = ms[std::min (ms.size() - 1, ms.size() * 95 / 100)];
    }

    void BM_ChatViewScrollPaint (benchmark::State& state)
    {
        TonehavenAudioProcessor processor;
        TonehavenAudioProcessorEditor editor (processor);
        auto& view = editor.getChatView();
        view.loadConversation (longConversation());
        view.tick();
        juce::Image frame (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        // The scroll range in pixels, kept at least 1 because the loop below takes y modulo it.
        const int end = juce::jmax (1, view.getContentHeightPx() - view.getViewport().getHeight());

        std::vector<double> ms;
        int y = 0;
        double shown = 0.0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            // Steps down 40 px a frame and wraps to the top. With end = 1000, y runs 40, 80 … 960,
            // then 0.
            y = (y + 40) % end;
            view.setViewPositionYPx (y);
            juce::Graphics g (frame);
            view.paintEntireComponent (g, false);
            ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            // Visible bubbles are counted after each timed frame, outside the timing, and averaged
            // over the frames below as bubbles_shown.
            for (int i = 0; i < view.getMessages().size(); ++i)
                shown += view.getBubble (i)->isVisible() ? 1.0 : 0.0;
        }
        reportPercentiles (state, ms);
        state.counters["bubbles_shown"] = shown / (double) juce::jmax<size_t> (1, ms.size());
    }
    BENCHMARK (BM_ChatViewScrollPaint)->Unit (benchmark::kMillisecond);

    void BM_ChatViewStreamingTick (benchmark::State& state)
    {
        TonehavenAudioProcessor processor;
        TonehavenAudioProcessorEditor editor (processor);
        auto& view = editor.getChatView();
        auto messages = longConversation();
        // Message 999 is an answer, since its index is odd. It starts empty so the streamed
        // fragments build it from nothing.
        messages.getReference (999).text = {};
        view.loadConversation (messages);
        view.scrollToBottom();
        view.tick();

        const auto answer = benchanswers::answerOfSize (256 * 1024);
        int at = 0;
        std::vector<double> ms;
        for (auto _ : state)
        {
            // Once the next three fragments would reach past the 256 KiB answer, the view is
            // reloaded untimed with the answer empty again, and the fragments restart from the
            // beginning.
            if (at + 120 > answer.length())
            {
                state.PauseTiming();
                messages.getReference (999).text = {};
                view.loadConversation (messages);
                view.tick();
                at = 0;
                state.ResumeTiming();
            }
            // The timing covers the three appends and the one tick that lays them out.
            const auto start = std::chrono::steady_clock::now();
            // Three fragments of 40 characters arrive between two ticks.
            for (int i = 0; i < 3; ++i, at += 40)
                view.appendToStreamingMessage (999, answer.substring (at, at + 40));
            view.tick();
            ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }
        reportPercentiles (state, ms);
    }
    BENCHMARK (BM_ChatViewStreamingTick)->Unit (benchmark::kMicrosecond);
}
