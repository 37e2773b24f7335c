/*
 * Pairs upload ids with a storage path and an announced size, then keeps the bytes stored through
 * each id. A successful store closes its id and records the path in order. Once more than
 * maxStoredUploads are kept, the oldest paths are dropped first. All members share one mutex.
 */
#include "devservice/UploadSlots.h"

juce::String UploadSlots::open (const juce::String& path, size_t size)
{
    // The id is a random UUID with its dashes removed, leaving 32 hex characters.
    auto id = juce::Uuid().toDashedString().removeCharacters ("-");
    std::lock_guard<std::mutex> l (lock);
    openSlots[id] = { path, size };
    return id;
}

std::optional<size_t> UploadSlots::announcedSize (const juce::String& id) const
{
    std::lock_guard<std::mutex> l (lock);
    auto it = openSlots.find (id);
    return it != openSlots.end() ? std::optional<size_t> (it->second.announcedBytes) : std::nullopt;
}

bool UploadSlots::store (const juce::String& id, std::string bytes)
{
    std::lock_guard<std::mutex> l (lock);
    auto it = openSlots.find (id);
    if (it == openSlots.end())
        return false;

    uploads[it->second.path] = std::move (bytes);
    order.push_back (it->second.path);
    // At the 33rd store, the earliest recorded path is removed so that 32 remain.
    while (order.size() > maxStoredUploads)
    {
        uploads.erase (order.front());
        order.pop_front();
    }
    openSlots.erase (it);
    return true;
}

std::optional<std::string> UploadSlots::stored (const juce::String& path) const
{
    std::lock_guard<std::mutex> l (lock);
    auto it = uploads.find (path);
    return it != uploads.end() ? std::optional<std::string> (it->second) : std::nullopt;
}

juce::int64 UploadSlots::storedSize (const juce::String& path) const
{
    std::lock_guard<std::mutex> l (lock);
    auto it = uploads.find (path);
    return it != uploads.end() ? (juce::int64) it->second.size() : (juce::int64) -1;
}

int UploadSlots::storedCount() const
{
    std::lock_guard<std::mutex> l (lock);
    return (int) uploads.size();
}
