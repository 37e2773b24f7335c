#pragma once

#include <juce_core/juce_core.h>

/** Keeps the hidden memory block that an answer about a mix ends with out of sight. The model
    writes its notes about the mix after "<<<TONEHAVEN_MEMORY>>>" (closed by "<<<END_MEMORY>>>");
    they are stored as a hidden record and must never appear in the chat or in the stored answer,
    whichever way the stream splits the marker.

    Threading: message thread only (one filter per turn). */
class MemoryMarkerFilter
{
public:
    static constexpr const char* startMarker = "<<<TONEHAVEN_MEMORY>>>";
    static constexpr const char* endMarker = "<<<END_MEMORY>>>";

    /** Starts a turn; an inactive filter passes every fragment through unchanged. */
    void reset (bool isActive);
    bool isActive() const noexcept { return active; }
    bool hasSeenMarker() const noexcept { return markerSeen; }

    /** The part of fragment that may be shown now. Text that could be the start of the marker is
        held back until the next fragment decides. */
    juce::String filter (const juce::String& fragment);

    /** What was held back, when the marker never came; empty after the marker. Clears it. */
    juce::String flush();

    /** Splits a whole answer: visible = the text before the start marker (trailing white space
        removed), memory = the text between the markers (or up to the end), trimmed. False, with
        visible = text, when there is no start marker. */
    static bool extract (const juce::String& text, juce::String& visible, juce::String& memory);

private:
    bool active = false, markerSeen = false;
    juce::String heldBack;
};
