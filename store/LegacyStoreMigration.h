#pragma once

#include <juce_core/juce_core.h>

/** Converts the single-file store of older versions (every conversation in one JSON file) into
    the index and a message file per conversation. Runs under the process's store mutex and the
    store's inter-process lock; never replaces an index that exists. */
class LegacyStoreMigration
{
public:
    /** True when it converted legacyFile, which is then renamed "<name>.migrated-<nowMs>". A
        damaged legacy file is set aside (stamped nowMs) and nothing is written. */
    static bool migrate (const juce::File& directory, const juce::File& legacyFile, juce::int64 nowMs);

private:
    /** Writes one message file per conversation (the first of a repeated id) and collects their
        index entries; false when a file could not be written. */
    static bool writeConversations (const juce::File& directory, const juce::var& legacy, juce::Array<juce::var>& entries);
};
