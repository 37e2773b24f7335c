#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <vector>

/** The index a save writes, decided from this instance's conversations and the index another
    instance may have written meanwhile. Deletions travel as tombstones; a conversation that
    changed after its deletion survives it; for each conversation the copy with the later
    lastModified wins, and conversations only another instance holds are kept. Pure: reads and
    writes nothing. */
class StoreMerge
{
public:
    /** A conversation this instance holds in memory. */
    struct Held
    {
        juce::String id;
        juce::String title;
        juce::int64 lastModified = 0;
        /** The user retitled it since the last save. */
        bool titleDirty = false;
        /** The index entry this instance would write for it. */
        juce::var entry;
    };

    /** Tombstones older than this (in ms) are dropped: 30 days. */
    static constexpr juce::int64 tombstoneLifetimeMs = 2592000000LL;

    StoreMerge (const std::map<juce::String, juce::int64>& heldTombstones, const juce::var& diskIndex);

    /** Builds the index's "conversations" list: the held conversations in order (or the newer
        disk entries replacing them), then the disk entries this instance does not hold. */
    void merge (const std::vector<Held>& held);

    /** The index entries, in the order they are written. */
    const juce::Array<juce::var>& entries() const noexcept { return mergedEntries; }
    /** True when the held copy won, so its message file is to be written. */
    bool heldCopyWins (const juce::String& id) const { return heldWinners.count (id) > 0; }
    /** True when the conversation has an entry in the merged index. */
    bool isIncluded (const juce::String& id) const { return included.count (id) > 0; }

    /** Adds the "deletedTombstones" of an index to tombstones; for an id in both, the later
        deletion time wins. */
    static void mergeTombstones (std::map<juce::String, juce::int64>& tombstones, const juce::var& index);

    /** Every merged tombstone at most 30 days old at time now. */
    std::map<juce::String, juce::int64> tombstonesKeptAt (juce::int64 now) const;

private:
    bool buriedAfter (const juce::String& id, juce::int64 lastModified) const;

    std::map<juce::String, juce::int64> tombstones;
    juce::StringArray diskOrder;
    std::map<juce::String, juce::var> diskEntries;

    juce::Array<juce::var> mergedEntries;
    std::set<juce::String> included, heldWinners;
};
