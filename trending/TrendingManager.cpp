/*
 * Shows the cached trending items, then fetches a fresh manifest on a one-thread pool, downloads
 * changed pictures into the disk cache, swaps the list in under itemsLock and notifies listeners
 * through the message thread. Shutdown relies on two flags. alive is a shared atomic that queued
 * messages hold and that outlives the manager. aborted is guarded by streamLock and stops new
 * connections from registering. Each HTTP connection is tracked while it is open so the destructor
 * can cancel it.
 */
#include "trending/TrendingManager.h"

#include "base/Utf8Text.h"
#include "service/HttpConnection.h"
#include "service/ServiceEndpoints.h"
#include "store/PlatformPaths.h"
#include "trending/TrendingCache.h"
#include "trending/TrendingManifest.h"

class TrendingManager::RefreshJob final : public juce::ThreadPoolJob
{
public:
    explicit RefreshJob (TrendingManager& m) : juce::ThreadPoolJob ("TrendingManager::RefreshJob"), manager (m) {}

    JobStatus runJob() override
    {
        // The pool is destroyed before the manager's other members, so the manager outlives us.
        if (manager.alive->load() && ! shouldExit())
            manager.performRefreshOnBackgroundThread();
        return jobHasFinished;
    }

private:
    TrendingManager& manager;
};

//==============================================================================
TrendingManager::TrendingManager()
    : TrendingManager (ServiceEndpoints::webOrigin(), PlatformPaths::trendingCacheDir())
{
}

TrendingManager::TrendingManager (juce::String base, juce::File cacheDir)
    : baseUrl (std::move (base)),
      cache (std::make_unique<TrendingCache> (std::move (cacheDir))),
      pool (std::make_unique<juce::ThreadPool> (1))
{
}

TrendingManager::~TrendingManager()
{
    // The order matters. Clearing alive first makes queued notifications and pending jobs skip
    // their work. Setting aborted under the lock then makes registerStream refuse any later
    // connection, before the open ones are cancelled.
    alive->store (false);
    {
        std::lock_guard<std::mutex> l (streamLock);
        aborted = true;
    }
    cancelTrackedStreams();

    // A running job notices the cancelled connection or its exit signal within one poll slice.
    while (! pool->removeAllJobs (true, 2000))
        cancelTrackedStreams();
    pool.reset();
}

juce::String TrendingManager::sanitizeItemId (const juce::String& id)
{
    return TrendingCache::sanitizeItemId (id);
}

//==============================================================================
void TrendingManager::initialise()
{
    // Empty cached text fails to parse, which leads to the built-in picks.
    auto cached = TrendingManifest::parse (cache->readManifestFromDisk());
    if (cached.has_value())
    {
        // Pictures are decoded before the lock is taken, so readers are not held up by disk reads.
        for (auto& item : cached->items)
            item.image = cache->loadImageFromDisk (item.id);

        std::lock_guard<std::mutex> l (itemsLock);
        items = std::move (cached->items);
        validFromDisplay = cached->validFrom;
        version.store (cached->version);
    }
    else
    {
        // The version is left as it was, which is 0 on a fresh manager.
        seedDefaultItems();
    }

    refreshAsync();
}

void TrendingManager::seedDefaultItems()
{
    auto builtIn = TrendingManifest::builtIn (ServiceEndpoints::webOrigin());
    std::lock_guard<std::mutex> l (itemsLock);
    items = std::move (builtIn.items);
    validFromDisplay = builtIn.validFrom;
}

void TrendingManager::refreshAsync()
{
    // Passing true lets the pool delete the job when it finishes.
    pool->addJob (new RefreshJob (*this), true);
}

std::vector<TrendingManager::Item> TrendingManager::getItems() const
{
    std::lock_guard<std::mutex> l (itemsLock);
    return items;
}

juce::String TrendingManager::getValidFromDisplay() const
{
    std::lock_guard<std::mutex> l (itemsLock);
    return validFromDisplay;
}

//==============================================================================
bool TrendingManager::performRefreshOnBackgroundThread()
{
    juce::String body;
    // An abort during the fetch discards whatever body arrived.
    if (! fetchManifest (body) || refreshAborted())
        return false;

    auto manifest = TrendingManifest::parse (body);
    if (! manifest.has_value())
        return false;

    // Only a manifest that parsed with at least one item reaches disk, so the file always holds
    // the last usable one. The result of the write does not stop the swap.
    cache->writeManifestToDisk (body);
    return downloadImagesAndSwap (std::move (manifest->items), manifest->version, manifest->validFrom);
}

bool TrendingManager::fetchManifest (juce::String& body)
{
    juce::MemoryBlock bytes;
    // An empty response counts as a failure.
    if (! fetchBody (ServiceEndpoints::join (baseUrl, ServiceEndpoints::trendingPath), maxManifestBytes, bytes)
        || bytes.getSize() == 0)
        return false;

    body = Utf8Text::fromBytes (bytes.getData(), bytes.getSize());
    return body.isNotEmpty();
}

bool TrendingManager::downloadImageToDisk (const juce::String& url, const juce::String& id)
{
    if (url.trim().isEmpty())
        return false;

    juce::MemoryBlock bytes;
    return fetchBody (url.trim(), TrendingCache::maxImageBytes, bytes) && cache->writeImage (id, bytes);
}

bool TrendingManager::downloadImagesAndSwap (std::vector<Item> newItems, int newVersion, const juce::String& validFrom)
{
    for (auto& item : newItems)
    {
        // Checking per item lets shutdown skip the remaining downloads, and nothing is swapped in.
        if (refreshAborted())
            return false;

        // A picture is fetched again when no file exists or the recorded address differs from the
        // trimmed current one.
        const bool stale = ! cache->getImageFile (item.id).existsAsFile()
                           || cache->readCachedImageUrl (item.id) != item.imageUrl.trim();
        if (stale && downloadImageToDisk (item.imageUrl, item.id))
            cache->writeCachedImageUrl (item.id, item.imageUrl.trim());

        item.image = cache->loadImageFromDisk (item.id);
    }

    {
        std::lock_guard<std::mutex> l (itemsLock);
        items = std::move (newItems);
        validFromDisplay = validFrom;
        version.store (newVersion);
    }
    notifyListenersOnMessageThread();
    return true;
}

void TrendingManager::notifyListenersOnMessageThread()
{
    auto flag = alive;
    // The flag is captured by value, so the check still works after the manager is gone; this is
    // used only while the flag holds.
    juce::MessageManager::callAsync ([this, flag]
    {
        // The manager was destroyed while this message waited.
        if (flag->load())
            listeners.call ([] (Listener& l) { l.trendingContentChanged(); });
    });
}

bool TrendingManager::refreshAborted() const
{
    // alive is read without the lock; aborted needs streamLock.
    if (! alive->load())
        return true;
    std::lock_guard<std::mutex> l (streamLock);
    return aborted;
}

//==============================================================================
bool TrendingManager::fetchBody (const juce::String& url, size_t maxBytes, juce::MemoryBlock& body)
{
    HttpConnection::Options options;
    options.method = "GET";
    options.timeoutMs = connectTimeoutMs;
    options.stopWhen = [this]
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        // The job is null when fetchBody runs on a thread that is not the pool's, and then only
        // the manager's abort stops it.
        return refreshAborted() || (job != nullptr && job->shouldExit());
    };

    auto connection = std::make_unique<HttpConnection> (url, std::move (options));
    // Registration is refused once destruction has begun; the connection has already been
    // cancelled and is freed on return.
    if (! registerStream (connection.get()))
        return false;

    bool ok = connection->connect();
    if (ok)
    {
        // Passing false makes the stream write the block from its start instead of appending.
        juce::MemoryOutputStream out (body, false);
        char buffer[16384];
        for (;;)
        {
            const auto n = connection->read (buffer, (int) sizeof (buffer));
            if (n <= 0)
                break;
            // The limit is checked before each write. For example, with 1,040,000 bytes read, a
            // further 16,384 makes 1,056,384, which exceeds 1,048,576, so the fetch fails.
            if (out.getDataSize() + (size_t) n > maxBytes)
            {
                ok = false;
                break;
            }
            out.write (buffer, (size_t) n);
        }
        out.flush();
        // A connection that ended in an error while reading fails even when some bytes arrived.
        ok = ok && ! connection->hasFailed();
    }

    // Unregistering under the lock before the connection is freed means cancelTrackedStreams never
    // touches a deleted connection.
    unregisterStream (connection.get());
    return ok;
}

bool TrendingManager::registerStream (HttpConnection* stream)
{
    std::lock_guard<std::mutex> l (streamLock);
    if (aborted)
    {
        stream->cancel();
        return false;
    }
    trackedStreams.add (stream);
    return true;
}

void TrendingManager::unregisterStream (HttpConnection* stream)
{
    std::lock_guard<std::mutex> l (streamLock);
    trackedStreams.removeFirstMatchingValue (stream);
}

void TrendingManager::cancelTrackedStreams()
{
    std::lock_guard<std::mutex> l (streamLock);
    // This holds the same lock as unregisterStream, so no stream can be freed during the loop.
    for (auto* s : trackedStreams)
        s->cancel();
}
