#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class HttpConnection;

/** One download of an update package: fetches it into a part file, checks its size, SHA-256
    digest and signature, and asks its owner to commit it under the final name.

    Threading: run on its own worker thread; cancel() from any thread sets the flag and wakes
    the worker; the owner's cancellation thread calls abortStream() to break a blocked read. */
class UpdateDownloadJob
{
public:
    enum Result
    {
        succeeded = 0,
        interrupted = 1,
        corrupt = 2,
        noChecksum = 3,
        unreachable = 4,
        cannotWrite = 5,
        cancelled = 6,
        badSignature = 7
    };

    struct Settings
    {
        juce::String url;
        juce::String sha256;        // lower-case hex; empty when the server gave none
        juce::String signature;     // Base64 Ed25519 signature of the package
        juce::String publicKey;     // the key it must verify against
        juce::String version;
        juce::int64 expectedSize = 0;
        juce::int64 generation = 0;
        int connectTimeoutMs = 15000;
    };

    /** Bytes received so far and the expected total (0 when unknown); phase 1 or 2. */
    using ReportFn = std::function<void (int phase, juce::int64 bytesDone, juce::int64 totalBytes)>;
    /** Moves the verified part file to the installer name; false when that failed or the job
        was superseded (the owner checks under its lock). */
    using CommitFn = std::function<bool()>;

    explicit UpdateDownloadJob (Settings settings);
    ~UpdateDownloadJob();

    const Settings& settings() const noexcept { return config; }

    /** One attempt: download into partFile and verify it; commit on success. */
    Result attemptDownload (const juce::File& partFile, const ReportFn& report, const CommitFn& commit);

    /** Waits up to ms for a cancellation; true when the job was cancelled meanwhile. */
    bool waitForCancellation (int ms);

    /** Sets the flag and wakes the worker; true the first time (the caller then queues the job
        for its stream to be aborted). */
    bool cancel();
    bool isCancelled() const noexcept { return cancelledFlag.load(); }

    /** Aborts the stream that is open, if any. */
    void abortStream();

    juce::int64 bytesDone() const noexcept { return received.load(); }
    juce::int64 totalBytes() const noexcept { return total.load(); }

    /** Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read or the job was
        cancelled while hashing. */
    juce::String hashFileSha256 (const juce::File& file) const;

private:
    Settings config;
    std::atomic<bool> cancelledFlag { false };
    std::atomic<bool> cancellationQueued { false };
    juce::WaitableEvent cancelledEvent { true };
    std::mutex streamLock;
    HttpConnection* openStream = nullptr;
    std::atomic<juce::int64> received { 0 }, total { 0 };

    JUCE_DECLARE_NON_COPYABLE (UpdateDownloadJob)
};
