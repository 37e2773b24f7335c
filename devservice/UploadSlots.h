#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

/** The local service's audio storage: upload addresses handed out with the size they were
    announced with, and the latest uploads kept in memory.

    Threading: every member may be called from any of the server's threads (one lock). */
class UploadSlots
{
public:
    static constexpr size_t maxStoredUploads = 32;

    /** A new address for size bytes at storage path; returns its id. */
    juce::String open (const juce::String& path, size_t size);

    /** The announced size of an open address, if it is one. */
    std::optional<size_t> announcedSize (const juce::String& id) const;

    /** Stores the bytes of an open address and closes it; false for an unknown or used one. A
        long development session keeps only the latest uploads. */
    bool store (const juce::String& id, std::string bytes);

    std::optional<std::string> stored (const juce::String& path) const;
    /** Size of a stored upload, or -1. */
    juce::int64 storedSize (const juce::String& path) const;
    int storedCount() const;

private:
    struct Slot
    {
        juce::String path;
        size_t announcedBytes = 0;
    };

    mutable std::mutex lock;
    std::map<juce::String, Slot> openSlots;
    std::map<juce::String, std::string> uploads;
    std::deque<juce::String> order;
};
