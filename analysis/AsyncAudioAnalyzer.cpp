/*
 * A single process-wide instance queues measurements on a one-thread pool, so they run one at a
 * time in the order asked. Each AnalysisJob registers its cancel flag with the owner while it
 * runs, writes the outcome into the shared Job handle, sets done with release ordering, then posts
 * the callback to the message thread. The owner's mutex guards the running job's cancel flag and
 * the shutting-down flag. Both the JUCE shutdown hook and the destructor set these before emptying
 * the pool, which cancels the running work and drops queued work. waitForJob only polls the done
 * flag.
 */
#include "analysis/AsyncAudioAnalyzer.h"

#include "analysis/AudioAnalyzer.h"
#include "base/BeforeJuceShutdown.h"

#include <juce_events/juce_events.h>

namespace Tonehaven
{
namespace
{
    constexpr int pollIntervalMs = 10;
    constexpr int exitWaitMs = 10000;
}

class AsyncAudioAnalyzer::AnalysisJob final : public juce::ThreadPoolJob
{
public:
    AnalysisJob (AsyncAudioAnalyzer& ownerToUse, Measure measureToRun, Job handleToFill, Callback cb)
        : juce::ThreadPoolJob ("Tonehaven audio analysis"),
          owner (ownerToUse), measure (std::move (measureToRun)), handle (std::move (handleToFill)),
          callback (std::move (cb))
    {
    }

    JobStatus runJob() override
    {
        // Registering first lets a shutdown during the measurement reach this job's flag; the
        // shuttingDown check then covers a shutdown that began before registration.
        owner.setRunning (handle.cancel);
        if (owner.isShuttingDown())
            handle.requestCancel();

        auto outcome = measure (handle.cancel.get());
        // The outcome is stored before done is released, so a reader whose acquire load sees done
        // also sees the whole result.
        owner.setRunning (nullptr);

        *handle.result = outcome;
        handle.done->store (true, std::memory_order_release);

        if (callback)
        {
            // the closure owns the callback and its copy of the outcome; nothing points back here
            juce::MessageManager::callAsync ([cb = std::move (callback), r = std::move (outcome)]() mutable
                                             { cb (std::move (r)); });
            // The callback was moved into the closure, which leaves this member unspecified;
            // setting it empty makes its state definite.
            callback = nullptr;
        }
        return jobHasFinished;
    }

private:
    AsyncAudioAnalyzer& owner;
    Measure measure;
    Job handle;
    Callback callback;
};

AsyncAudioAnalyzer& AsyncAudioAnalyzer::getInstance()
{
    // A function-local static is built once, on first call, even if several threads call at once.
    static AsyncAudioAnalyzer instance;
    return instance;
}

AsyncAudioAnalyzer::AsyncAudioAnalyzer()
    : pool (1)
{
    // The one instance lives until the program ends, after JUCE's shutdown.
    juceShutdownWait = BeforeJuceShutdown::call ([this] { quietForJuceShutdown(); });
}

void AsyncAudioAnalyzer::quietForJuceShutdown()
{
    {
        std::lock_guard<std::mutex> l (runningLock);
        // Cleared so the destructor later passes null to dismiss instead of this registration.
        juceShutdownWait = nullptr;
        // Also stops a job that starts before the queue is emptied.
        shuttingDown = true;
        if (runningCancel != nullptr)
            runningCancel->store (true, std::memory_order_release);
    }
    // Interrupting the running job and waiting up to 10 s; once the pool is empty the flag is
    // lowered, so analyses queued afterwards run normally.
    pool.removeAllJobs (true, exitWaitMs);

    std::lock_guard<std::mutex> l (runningLock);
    shuttingDown = false;
}

AsyncAudioAnalyzer::~AsyncAudioAnalyzer()
{
    {
        std::lock_guard<std::mutex> l (runningLock);
        BeforeJuceShutdown::dismiss (juceShutdownWait);
        // A job that starts from here on cancels itself before measuring.
        shuttingDown = true;
        if (runningCancel != nullptr)
            runningCancel->store (true, std::memory_order_release);
    }
    pool.removeAllJobs (true, exitWaitMs);
}

AsyncAudioAnalyzer::Job AsyncAudioAnalyzer::analyzeAsync (const juce::File& file, Callback callback)
{
    // The file is captured by value because the lambda runs later on the worker thread.
    return measureAsync ([file] (std::atomic<bool>* cancel) { return analyzeAudioFileSync (file, cancel); }, std::move (callback));
}

AsyncAudioAnalyzer::Job AsyncAudioAnalyzer::measureAsync (Measure measure, Callback callback)
{
    Job job;
    // All three start fresh and shared, so the returned Job and the worker's copy point at the
    // same flags and result, and isValid is true.
    job.done = std::make_shared<std::atomic<bool>> (false);
    job.cancel = std::make_shared<std::atomic<bool>> (false);
    job.result = std::make_shared<AudioMeasurements>();

    pool.addJob (new AnalysisJob (*this, std::move (measure), job, std::move (callback)), true);
    return job;
}

bool AsyncAudioAnalyzer::waitForJob (const Job& job, int timeoutMs)
{
    if (! job.isValid())
        return false;
    if (job.isDone())
        return true;

    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        juce::Thread::sleep (pollIntervalMs);
        if (job.isDone())
            return true;
        // Unsigned subtraction survives the counter wrapping: start 4294967290 and now 10 give 16
        // ms.
        if ((juce::int64) (juce::Time::getMillisecondCounter() - start) >= (juce::int64) timeoutMs)
            return false;
    }
}

void AsyncAudioAnalyzer::setRunning (const std::shared_ptr<std::atomic<bool>>& cancelFlag)
{
    std::lock_guard<std::mutex> l (runningLock);
    runningCancel = cancelFlag;
}

bool AsyncAudioAnalyzer::isShuttingDown() const
{
    std::lock_guard<std::mutex> l (runningLock);
    return shuttingDown;
}
}
