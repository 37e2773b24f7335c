#pragma once

#include <juce_core/juce_core.h>

/** Copying the data an app container kept into the real home's folders, without overwriting or
    deleting anything. Runs on the thread that initialises the data roots. */
namespace ContainerMigration
{
    /** Copies every file below source that has no namesake below destination, recursing into
        folders (hidden entries included, links followed). Existing files keep their content and
        nothing is removed from source. */
    void copyMissingFiles (const juce::File& source, const juce::File& destination);

    /** Folds the conversation store in oldStore into newStore: tombstones and index entries are
        merged (the later time wins), message files missing from newStore are copied unless the
        conversation was deleted after its last change, and newStore's index is rewritten when
        any entry was found. Unreadable indexes count as empty and are left where they are. */
    void mergeConversationStores (const juce::File& oldStore, const juce::File& newStore);
}
