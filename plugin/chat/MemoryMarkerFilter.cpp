/*
 * Strips everything from the memory start marker onward out of a streamed answer. Call reset once
 * per turn, filter on each fragment in order, and flush when the stream ends. To catch a marker
 * split across fragments, up to one character less than the marker's length is held back from each
 * call. extract does the same split on a whole answer in one step.
 */
#include "plugin/chat/MemoryMarkerFilter.h"

void MemoryMarkerFilter::reset (bool isActive)
{
    active = isActive;
    markerSeen = false;
    heldBack.clear();
}

juce::String MemoryMarkerFilter::filter (const juce::String& fragment)
{
    // Once the marker has been seen, every later fragment is dropped entirely.
    if (! active)
        return fragment;
    if (markerSeen)
        return {};

    const auto text = heldBack + fragment;
    heldBack.clear();

    const int at = text.indexOf (startMarker);
    if (at >= 0)
    {
        markerSeen = true;
        return text.substring (0, at);
    }

    // Any tail shorter than the marker might be its beginning.
    const int keep = (int) juce::CharPointer_UTF8 (startMarker).length() - 1;
    const int length = text.length();
    if (length <= keep)
    {
        heldBack = text;
        return {};
    }
    heldBack = text.substring (length - keep);
    return text.substring (0, length - keep);
}

juce::String MemoryMarkerFilter::flush()
{
    // After the marker, anything held back belongs to the hidden block, so it is never released.
    auto text = markerSeen ? juce::String() : heldBack;
    heldBack.clear();
    return text;
}

bool MemoryMarkerFilter::extract (const juce::String& text, juce::String& visible, juce::String& memory)
{
    const int at = text.indexOf (startMarker);
    if (at < 0)
    {
        visible = text;
        memory.clear();
        return false;
    }

    visible = text.substring (0, at).trimEnd();
    // The text after the start marker is searched for the end marker. When the end marker is
    // missing, everything after the start marker counts as memory.
    auto rest = text.substring (at + juce::String (startMarker).length());
    const int end = rest.indexOf (endMarker);
    memory = (end >= 0 ? rest.substring (0, end) : rest).trim();
    return true;
}
