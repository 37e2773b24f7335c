#pragma once

#include "analysis/AudioMeasurements.h"

#include <juce_core/juce_core.h>

class BeforeJuceShutdown;

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Tonehaven
{
    /** Runs audio analyses off the message thread, one at a time in the order they were asked for.
        One instance serves the whole process.

        Threading: analyzeAsync, waitForJob and the callbacks belong to the message thread (any
        thread may call them, but callbacks are always delivered on the message thread). The single
        worker thread runs the analysis and writes the job's result once, then sets its done flag
        with release ordering; readers load done with acquire ordering before reading the result.
        Any thread may set a job's cancel flag. */
    class AsyncAudioAnalyzer
    {
    public:
        /** The handle of one analysis: copies share the same flags and result, which live as long
            as any copy (or the worker) holds them. A default-constructed Job stands for no
            analysis. Dropping every copy does not cancel the analysis. */
        struct Job
        {
            std::shared_ptr<std::atomic<bool>> done;
            std::shared_ptr<std::atomic<bool>> cancel;
            std::shared_ptr<AudioMeasurements> result;

            /** False for the empty Job. */
            bool isValid() const noexcept { return done != nullptr && cancel != nullptr && result != nullptr; }
            /** True once the result is final (acquire load). */
            bool isDone() const noexcept { return done != nullptr && done->load (std::memory_order_acquire); }
            /** Asks the analysis to stop before its next block read; it then ends as "cancelled". */
            void requestCancel() const noexcept
            {
                if (cancel != nullptr)
                    cancel->store (true, std::memory_order_release);
            }
        };

        using Callback = std::function<void (AudioMeasurements)>;
        /** A measurement run on the analyser's thread; it should stop early once cancel is set. */
        using Measure = std::function<AudioMeasurements (std::atomic<bool>* cancel)>;

        static AsyncAudioAnalyzer& getInstance();

        /** Queues an analysis of the file and returns its handle at once. The callback (may be
            empty) is called once on the message thread with the outcome, also when the analysis
            failed or was cancelled. */
        Job analyzeAsync (const juce::File& file, Callback callback);

        /** Queues any measurement behind the analyses already asked for, with the same handle and
            callback rules as analyzeAsync. */
        Job measureAsync (Measure measure, Callback callback);

        /** Blocks until the job is done or timeoutMs has passed, looking every 10 ms. False at once
            for an empty Job, true at once for a finished one. */
        static bool waitForJob (const Job& job, int timeoutMs);

        ~AsyncAudioAnalyzer();

    private:
        class AnalysisJob;

        AsyncAudioAnalyzer();

        /** When JUCE shuts down (in a plug-in: the last instance is gone, before the module is
            unloaded) its message queue goes, and a finishing analysis posts to it: the running
            analysis is cancelled and waited for, the queued ones are dropped unrun. */
        void quietForJuceShutdown();

        /** At exit a running analysis is cancelled so the worker can stop within one block. */
        void setRunning (const std::shared_ptr<std::atomic<bool>>& cancelFlag);
        bool isShuttingDown() const;

        juce::ThreadPool pool;

        mutable std::mutex runningLock;
        std::shared_ptr<std::atomic<bool>> runningCancel;
        bool shuttingDown = false;
        // Held here too: a program that never shuts JUCE down still owns it.
        BeforeJuceShutdown* juceShutdownWait = nullptr;

        JUCE_DECLARE_NON_COPYABLE (AsyncAudioAnalyzer)
    };
}
