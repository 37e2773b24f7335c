#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class HttpConnection;
class TrendingCache;

/** The week's trending picks: a few tools and techniques with a title, a blurb, a picture and a
    link. It starts from the manifest cached on disk (or six built-in picks), fetches the current
    manifest from the service once, downloads the pictures into the disk cache, swaps the new list
    in and tells its listeners. A failure at any step is silent and leaves the list as it was.

    Threading: initialise() on the message thread. The fetch runs on the manager's own
    one-thread pool; the list is swapped under a lock, and getItems() hands out copies to any
    thread. Listeners are called on the message thread, and never after destruction began.
    The destructor cancels the open connections and does not wait for the network. */
class TrendingManager
{
public:
    enum class Category { Technique = 0, Tool = 1 };

    struct Item
    {
        juce::String id, title, blurb, imageUrl, clickUrl;
        Category category = Category::Tool;
        juce::Image image;   // invalid when no picture is cached
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void trendingContentChanged() = 0;
    };

    /** The manifest is fetched from baseUrl + "/api/plugin/trending" (by default the service's
        web origin); the cache lives in cacheDir (by default the profile's trending folder). */
    TrendingManager();
    TrendingManager (juce::String baseUrl, juce::File cacheDir);
    ~TrendingManager();

    /** Shows the cached manifest (or the built-in picks) at once, then starts one refresh. */
    void initialise();
    /** Queues one refresh on the manager's thread. */
    void refreshAsync();
    /** One refresh on the calling thread (never the message thread): fetch, cache, swap.
        True when a new list was swapped in; listeners hear of it on the message thread. */
    bool performRefreshOnBackgroundThread();

    std::vector<Item> getItems() const;
    /** The manifest's "valid_from", or "Editor's picks" for the built-in list. */
    juce::String getValidFromDisplay() const;
    /** The manifest's version; the editor compares it with the version the user dismissed. */
    int getVersion() const noexcept { return version.load(); }

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    static juce::String sanitizeItemId (const juce::String& id);
    const TrendingCache& getCache() const noexcept { return *cache; }

    /** Manifests longer than this are not read to the end. */
    static constexpr size_t maxManifestBytes = 1024 * 1024;
    static constexpr int connectTimeoutMs = 5000;

private:
    class RefreshJob;

    void seedDefaultItems();
    bool fetchManifest (juce::String& body);
    bool downloadImageToDisk (const juce::String& url, const juce::String& id);
    bool downloadImagesAndSwap (std::vector<Item> newItems, int newVersion, const juce::String& validFrom);
    void notifyListenersOnMessageThread();
    bool refreshAborted() const;

    /** GET url; the whole body when a response came and it is at most maxBytes long. */
    bool fetchBody (const juce::String& url, size_t maxBytes, juce::MemoryBlock& body);
    bool registerStream (HttpConnection* stream);
    void unregisterStream (HttpConnection* stream);
    void cancelTrackedStreams();

    const juce::String baseUrl;
    std::unique_ptr<TrendingCache> cache;

    mutable std::mutex itemsLock;
    std::vector<Item> items;
    juce::String validFromDisplay;
    std::atomic<int> version { 0 };

    juce::ListenerList<Listener> listeners;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    mutable std::mutex streamLock;
    bool aborted = false;
    juce::Array<HttpConnection*> trackedStreams;

    std::unique_ptr<juce::ThreadPool> pool;
};
