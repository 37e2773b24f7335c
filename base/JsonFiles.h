#pragma once

#include <juce_core/juce_core.h>

/** Reading and writing the program's JSON files so that a crash or a damaged file never costs data.

    A file is replaced by writing a hidden temporary file next to it, flushing it to disk and
    renaming it over the target, so a reader sees either the old or the new text, never a mix.
    A file that cannot be parsed is moved aside under a new name instead of being overwritten.
    Safe to call from any thread; the caller serialises writers of the same file. */
namespace JsonFiles
{
    /** Replaces target with text (UTF-8, no byte-order mark) and gives it the permission bits
        mode. False, with the old file untouched, when any step fails. */
    bool replaceAtomically (const juce::File& target, const juce::String& text, int mode = 0600);
    /** The same for raw bytes (pictures and other files that are not text). */
    bool replaceAtomically (const juce::File& target, const void* data, size_t size, int mode = 0600);

    /** The text of a JSON file: the program's pretty-printed form plus a final line break. */
    juce::String toFileText (const juce::var& value);

    /** Writes value as toFileText, atomically. */
    bool writeJson (const juce::File& target, const juce::var& value);

    /** The JSON object stored in file, or void. A missing or blank file gives void and is left
        alone; a file that is not a JSON object is moved to "<name>.corrupt-<nowMs>" (copied
        there when it cannot be moved) and gives void. A set-aside file never replaces an
        earlier one: the time is counted up until the name is free. */
    juce::var parseOrSetAside (const juce::File& file, juce::int64 nowMs);

    /** The JSON object in file, or void; nothing is ever moved. */
    juce::var readObject (const juce::File& file);
}
