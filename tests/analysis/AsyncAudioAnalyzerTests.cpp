#include "analysis/AsyncAudioAnalyzer.h"
#include "analysis/TestAudio.h"
#include "support/MessageLoop.h"
#include "support/SignalAtShutdown.h"
#include "support/TempDir.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <thread>

using namespace testaudio;
using Tonehaven::AsyncAudioAnalyzer;
using Tonehaven::AudioMeasurements;

namespace
{
    /** Holds the analyser's single worker for exactly as long as a test needs: a measurement
        that waits until it is released (or cancelled). */
    class Blocker
    {
    public:
        ~Blocker() { release(); }

        AsyncAudioAnalyzer::Job start()
        {
            return AsyncAudioAnalyzer::getInstance().measureAsync ([g = gate] (std::atomic<bool>* cancel)
            {
                while (! g->load() && ! (cancel != nullptr && cancel->load()))
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                AudioMeasurements m;
                m.error = "held by the test";
                return m;
            }, {});
        }

        void release() { gate->store (true); }

    private:
        std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>> (false);
    };

    class AsyncAnalyzer : public ::testing::Test
    {
    protected:
        testsupport::TempDir dir;

        juce::File tone (const juce::String& name, double seconds)
        {
            auto f = dir.file (name);
            writeWav (f, generate (2, (int) (seconds * 44100.0), [] (int, int i) { return sine (1000.0, 0.3, 44100.0, i); }),
                      44100.0, Encoding::pcm16);
            return f;
        }
    };
}

TEST_F (AsyncAnalyzer, JobsRunInOrderAndReportOnTheMessageThread)
{
    auto& analyzer = AsyncAudioAnalyzer::getInstance();
    std::vector<juce::String> order;
    std::vector<bool> onMessageThread;
    std::vector<AsyncAudioAnalyzer::Job> jobs;

    const juce::StringArray names { "a.wav", "b.wav", "missing.wav", "c.wav" };
    for (int i = 0; i < names.size(); ++i)
    {
        const auto name = names[i];
        // the first is the longest, so a job overtaking another would show
        auto file = name == "missing.wav" ? dir.file (name) : tone (name, 4.0 - i);
        jobs.push_back (analyzer.analyzeAsync (file, [&order, &onMessageThread, name] (AudioMeasurements m)
        {
            order.push_back (name + (m.valid ? "" : " " + m.error));
            onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
        }));
    }

    ASSERT_TRUE (testsupport::runUntil ([&] { return order.size() == 4; }, 30000));
    EXPECT_EQ (order, (std::vector<juce::String> { "a.wav", "b.wav", "missing.wav file does not exist", "c.wav" }));
    EXPECT_EQ (onMessageThread, std::vector<bool> (4, true));

    for (auto& job : jobs)
        EXPECT_TRUE (job.isDone());
    EXPECT_TRUE (jobs[0].result->valid);
    EXPECT_EQ (jobs[0].result->channels, 2);
    EXPECT_EQ (jobs[2].result->error, "file does not exist");
}

TEST_F (AsyncAnalyzer, CancelWhileQueuedStillCompletesTheJob)
{
    auto& analyzer = AsyncAudioAnalyzer::getInstance();
    Blocker blocker;
    auto first = blocker.start();
    AudioMeasurements delivered;
    bool called = false;
    auto queued = analyzer.analyzeAsync (tone ("queued.wav", 2.0), [&] (AudioMeasurements m) { delivered = m; called = true; });
    queued.requestCancel();

    // the worker is held by the first job, so the second has not started
    EXPECT_FALSE (AsyncAudioAnalyzer::waitForJob (queued, 50));
    EXPECT_FALSE (queued.isDone());

    blocker.release();
    ASSERT_TRUE (AsyncAudioAnalyzer::waitForJob (queued, 30000));
    EXPECT_TRUE (first.isDone());
    EXPECT_FALSE (first.result->valid);
    EXPECT_EQ (queued.result->error, "cancelled");

    ASSERT_TRUE (testsupport::runUntil ([&] { return called; }, 5000));
    EXPECT_EQ (delivered.toPromptBlock(), "MEASUREMENTS: unavailable (cancelled)\n");
}

TEST_F (AsyncAnalyzer, DroppedHandleNeitherCancelsNorSilencesTheJob)
{
    bool called = false;
    AudioMeasurements delivered;
    AsyncAudioAnalyzer::getInstance().analyzeAsync (tone ("dropped.wav", 1.0), [&] (AudioMeasurements m) { delivered = m; called = true; });

    ASSERT_TRUE (testsupport::runUntil ([&] { return called; }, 30000));
    EXPECT_TRUE (delivered.valid);
    EXPECT_NEAR (delivered.durationSec, 1.0, 1.0e-9);
}

TEST_F (AsyncAnalyzer, WaitForJob)
{
    // no job: false at once
    EXPECT_FALSE (AsyncAudioAnalyzer::waitForJob ({}, 100000));

    Blocker blocker;
    auto job = blocker.start();

    // a job that is not done: waits out the time-out
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (AsyncAudioAnalyzer::waitForJob (job, 120));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 120u);

    blocker.release();
    EXPECT_TRUE (AsyncAudioAnalyzer::waitForJob (job, 30000));

    // a finished job: true at once, even with no time to wait
    EXPECT_TRUE (AsyncAudioAnalyzer::waitForJob (job, 0));
    auto copy = job;
    EXPECT_TRUE (copy.isDone());
    EXPECT_EQ (copy.result.get(), job.result.get());
}

namespace
{
    // Runs in a child process: JUCE's shutdown is final for the whole process. The user closed
    // the last window while a mix was being measured: the measurement is told to stop and JUCE
    // waits for it before deleting the message queue its result is posted to; a queued one never
    // starts.
    [[noreturn]] void shutDownJuceWhileAnAnalysisRuns()
    {
        auto& analyzer = AsyncAudioAnalyzer::getInstance();
        juce::WaitableEvent started, shutdownBegan;
        std::atomic<bool> cancelled { false }, sawMessageManager { false }, queuedRan { false };

        auto running = analyzer.measureAsync ([&] (std::atomic<bool>* cancel)
        {
            started.signal();
            shutdownBegan.wait();
            while (! cancel->load())
                std::this_thread::yield();
            cancelled = true;
            sawMessageManager = juce::MessageManager::getInstanceWithoutCreating() != nullptr;
            return AudioMeasurements();
        }, [] (AudioMeasurements) {});
        analyzer.measureAsync ([&] (std::atomic<bool>*) { queuedRan = true; return AudioMeasurements(); }, {});
        started.wait();
        new testsupport::SignalAtShutdown (shutdownBegan);

        juce::shutdownJuce_GUI();
        const bool ok = running.isDone() && cancelled.load() && sawMessageManager.load() && ! queuedRan.load();
        std::_Exit (ok ? 0 : 1);
    }
}

TEST (AsyncAnalyzerDeathTest, JuceShutdownStopsTheRunningAnalysisAndWaitsForIt)
{
    EXPECT_EXIT (shutDownJuceWhileAnAnalysisRuns(), ::testing::ExitedWithCode (0), "");
}
