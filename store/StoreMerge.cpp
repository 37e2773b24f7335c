/*
 * Computes the merged conversation index for a save. The constructor combines this instance's
 * tombstones with the disk's and indexes the disk entries by id, keeping their order. merge() then
 * walks the held conversations before the disk-only ones, and it records which ids were included
 * and which held copies won. The tombstone map is kept for tombstonesKeptAt, which is called after
 * merge.
 */
#include "store/StoreMerge.h"

StoreMerge::StoreMerge (const std::map<juce::String, juce::int64>& heldTombstones, const juce::var& diskIndex)
    : tombstones (heldTombstones)
{
    mergeTombstones (tombstones, diskIndex);

    if (auto* list = diskIndex["conversations"].getArray())
        for (const auto& entry : *list)
        {
            auto id = entry["id"].toString();
            // Entries with an empty id are dropped, and for a repeated id only the first
            // occurrence is kept.
            if (id.isEmpty() || diskEntries.count (id) > 0)
                continue;
            diskOrder.add (id);
            diskEntries[id] = entry;
        }
}

void StoreMerge::mergeTombstones (std::map<juce::String, juce::int64>& tombstones, const juce::var& index)
{
    if (auto* graves = index["deletedTombstones"].getDynamicObject())
        for (const auto& p : graves->getProperties())
        {
            auto id = p.name.toString();
            auto time = (juce::int64) p.value;
            auto it = tombstones.find (id);
            // For example, a held time of 100 and a disk time of 120 keep 120.
            if (it == tombstones.end() || time > it->second)
                tombstones[id] = time;
        }
}

bool StoreMerge::buriedAfter (const juce::String& id, juce::int64 lastModified) const
{
    auto it = tombstones.find (id);
    // A tie buries the conversation: a tombstone at 100 removes a conversation with lastModified
    // 100, but one edited at 101 survives.
    return it != tombstones.end() && it->second >= lastModified;
}

void StoreMerge::merge (const std::vector<Held>& held)
{
    for (const auto& h : held)
    {
        if (buriedAfter (h.id, h.lastModified))
            continue;

        auto disk = diskEntries.find (h.id);
        // Only a strictly newer disk copy wins; with equal times the held copy is written.
        if (disk != diskEntries.end() && (juce::int64) disk->second["lastModified"] > h.lastModified)
        {
            // Another instance wrote a newer version: keep its entry (and its message file), but
            // a title the user typed here since the last save still applies.
            auto entry = disk->second;
            if (h.titleDirty && entry.getDynamicObject() != nullptr)
            {
                // The disk entry is cloned so that setting the title does not change the entry
                // stored in diskEntries.
                entry = entry.clone();
                entry.getDynamicObject()->setProperty ("title", h.title);
            }
            mergedEntries.add (entry);
        }
        else
        {
            mergedEntries.add (h.entry);
            heldWinners.insert (h.id);
        }
        included.insert (h.id);
    }

    // Disk-only conversations follow in disk order and are still subject to tombstones.
    for (const auto& id : diskOrder)
    {
        if (included.count (id) > 0)
            continue;
        const auto& entry = diskEntries.at (id);
        if (buriedAfter (id, (juce::int64) entry["lastModified"]))
            continue;
        mergedEntries.add (entry);
        included.insert (id);
    }
}

std::map<juce::String, juce::int64> StoreMerge::tombstonesKeptAt (juce::int64 now) const
{
    std::map<juce::String, juce::int64> kept;
    for (const auto& [id, time] : tombstones)
        if (now - time <= tombstoneLifetimeMs)
            kept.emplace (id, time);
    return kept;
}
