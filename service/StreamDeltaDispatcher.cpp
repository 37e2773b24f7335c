/*
 * Collects streamed text pieces under a mutex and hands them to the message thread in batches:
 * push() appends and posts one deliver() only when none is scheduled, and deliver() swaps the
 * batch out, then joins it into one string for the callback.
 */
#include "service/StreamDeltaDispatcher.h"

#include <juce_events/juce_events.h>

std::shared_ptr<StreamDeltaDispatcher> StreamDeltaDispatcher::create (ChunkCallback onChunk, SharedAliveFlag alive)
{
    return std::shared_ptr<StreamDeltaDispatcher> (new StreamDeltaDispatcher (std::move (onChunk), std::move (alive)));
}

StreamDeltaDispatcher::StreamDeltaDispatcher (ChunkCallback callback, SharedAliveFlag aliveFlag)
    : onChunk (std::move (callback)), alive (std::move (aliveFlag))
{
}

void StreamDeltaDispatcher::push (const juce::String& piece)
{
    {
        std::lock_guard<std::mutex> l (lock);
        pending.add (piece);
        pendingBytes += piece.getNumBytesAsUTF8();

        if (deliveryScheduled)
            return;

        deliveryScheduled = true;
        ++postedDeliveries;
    }

    // The captured shared_ptr keeps this object alive until the posted delivery runs.
    juce::MessageManager::callAsync ([self = shared_from_this()] { self->deliver(); });
}

void StreamDeltaDispatcher::deliver()
{
    juce::StringArray pieces;
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> l (lock);
        pieces.swapWith (pending);
        std::swap (bytes, pendingBytes);
        // Cleared in the same locked step as the swap, so a later push posts a fresh delivery
        // instead of stranding its piece.
        deliveryScheduled = false;
    }

    if (alive == nullptr || ! alive->load() || onChunk == nullptr || pieces.isEmpty())
        return;

    // A stream rather than String::operator+=, which copies the whole text on every append.
    juce::MemoryOutputStream text (bytes + 1);
    for (auto& p : pieces)
        text << p;

    onChunk (text.toUTF8());
}

int StreamDeltaDispatcher::getPostedDeliveries() const
{
    std::lock_guard<std::mutex> l (lock);
    return postedDeliveries;
}
