#pragma once

#include <juce_core/juce_core.h>

/** What loading the conversation store does about the traces of writers that died or failed
    halfway: temporary files nobody will finish, and index entries that are not what they claim.

    Threading: called with the store's process-wide mutex held. */
namespace StoreRecovery
{
    /** Removes the temporary files of writers that no longer run (the process id in the name is
        gone). Files of live writers are left alone. Returns how many were removed. */
    int removeStaleTempFiles (const juce::File& directory);

    /** True for a whole number stored as a number (not a string, not an object). */
    bool isWholeNumber (const juce::var& value);

    /** An index entry or a conversation file with a text id, and times that are numbers when
        they are there at all. */
    bool hasValidIdentity (const juce::var& entry);
}
