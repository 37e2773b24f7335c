/*
 * Downloads an update package to a part file and checks it before handing it to a commit callback.
 * attemptDownload streams the response in 64 KiB blocks and reports progress at most every 100 ms.
 * It then checks the length, SHA-256 and signature in that order, and calls commit only when all
 * of them pass. cancel may come from another thread: it sets a flag and signals an event.
 * abortStream cancels the open connection under streamLock.
 */
#include "update/UpdateDownloadJob.h"

#include "service/HttpConnection.h"
#include "update/PackageSignature.h"

#include <openssl/evp.h>

namespace
{
    constexpr int readBlockBytes = 64 * 1024;
    constexpr int fileBufferBytes = 16 * 1024;
    constexpr double reportIntervalMs = 100.0;
}

UpdateDownloadJob::UpdateDownloadJob (Settings settings) : config (std::move (settings))
{
    // Normalised once so it compares directly with the lowercase hex that hashFileSha256 returns.
    config.sha256 = config.sha256.trim().toLowerCase();
}

UpdateDownloadJob::~UpdateDownloadJob() = default;

bool UpdateDownloadJob::cancel()
{
    cancelledFlag.store (true);
    cancelledEvent.signal();
    // True only for the first call; later calls still set the flag and signal the event.
    return ! cancellationQueued.exchange (true);
}

void UpdateDownloadJob::abortStream()
{
    std::lock_guard<std::mutex> l (streamLock);
    if (openStream != nullptr)
        openStream->cancel();
}

bool UpdateDownloadJob::waitForCancellation (int ms)
{
    cancelledEvent.wait ((double) ms);
    // Returns early once cancel() signals. The result says whether cancellation happened, not
    // whether the wait timed out.
    return isCancelled();
}

juce::String UpdateDownloadJob::hashFileSha256 (const juce::File& file) const
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> ctx (EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (ctx == nullptr || EVP_DigestInit_ex (ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    juce::HeapBlock<char> block (readBlockBytes);
    for (;;)
    {
        // Checked once per block, so a cancel stops the hashing of a large file within one 64 KiB
        // read.
        if (isCancelled())
            return {};
        const auto n = in.read (block.get(), readBlockBytes);
        if (n <= 0)
            break;
        EVP_DigestUpdate (ctx.get(), block.get(), (size_t) n);
    }
    unsigned char digest[32];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex (ctx.get(), digest, &length) != 1)
        return {};
    return juce::String::toHexString (digest, (int) length, 0);
}

UpdateDownloadJob::Result UpdateDownloadJob::attemptDownload (const juce::File& partFile, const ReportFn& report,
                                                              const CommitFn& commit)
{
    HttpConnection::Options options;
    options.method = "GET";
    options.timeoutMs = config.connectTimeoutMs;
    auto connection = std::make_unique<HttpConnection> (config.url, std::move (options));
    {
        // The cancel check and the publishing of openStream share a lock with abortStream. A
        // cancel therefore either finds this connection or is seen here.
        std::lock_guard<std::mutex> l (streamLock);
        if (isCancelled())
            return cancelled;
        openStream = connection.get();
    }
    // openStream is cleared under the lock before the connection is destroyed, so abortStream
    // never reaches a freed connection.
    auto forgetStream = [this, &connection]
    {
        {
            std::lock_guard<std::mutex> l (streamLock);
            openStream = nullptr;
        }
        connection.reset();
    };

    if (! connection->connect() || connection->getStatusCode() < 200 || connection->getStatusCode() > 299)
    {
        forgetStream();
        return isCancelled() ? cancelled : unreachable;
    }

    const auto length = connection->getTotalLength();
    // Falls back to the expected size from the settings when the response reports no length, or
    // zero.
    total.store (length >= 1 ? length : config.expectedSize);
    received.store (0);

    // Any earlier part file is removed, because the output stream would otherwise append to it.
    partFile.deleteFile();
    bool writeFailed = false;
    {
        juce::FileOutputStream out (partFile, fileBufferBytes);
        if (! out.openedOk())
        {
            forgetStream();
            return cannotWrite;
        }

        juce::HeapBlock<char> block (readBlockBytes);
        auto lastReport = juce::Time::getMillisecondCounterHiRes();
        while (! connection->isExhausted() && ! isCancelled())
        {
            const auto n = connection->read (block.get(), readBlockBytes);
            if (n <= 0)
                break;
            if (! out.write (block.get(), (size_t) n))
            {
                writeFailed = true;
                break;
            }
            received += n;
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now - lastReport >= reportIntervalMs)
            {
                lastReport = now;
                report (1, received.load(), total.load());
            }
        }
        out.flush();
        // Catches write errors that appear only at the flush.
        writeFailed = writeFailed || out.getStatus().failed();
    }
    forgetStream();

    if (isCancelled())
        return cancelled;
    if (writeFailed)
        return cannotWrite;
    // Only a known total is checked: fewer bytes than that count as interrupted. With a total of
    // 0, any length goes on to the checksum.
    if (total.load() > 0 && received.load() < total.load())
        return interrupted;

    report (2, received.load(), total.load());
    if (config.sha256.isEmpty())
        return noChecksum;
    const auto digest = hashFileSha256 (partFile);
    if (isCancelled())
        return cancelled;
    // An exact match works because both sides are lowercase hex.
    if (digest != config.sha256)
        return corrupt;
    if (! PackageSignature::verifyFile (partFile, config.signature, config.publicKey))
        return isCancelled() ? cancelled : badSignature;
    if (! commit())
        return isCancelled() ? cancelled : cannotWrite;
    return succeeded;
}
