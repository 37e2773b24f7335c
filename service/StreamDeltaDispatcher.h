#pragma once

#include "base/RequestEpoch.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

/** Carries the text pieces of one streamed answer from its worker to the message thread.
    Pieces that arrive while a delivery is already queued join it, so a fast stream costs one
    message-thread call per dispatch turn however many deltas it carries, and order is kept
    because every delivery travels through the same message queue.

    Threading: push() from any thread; the callback runs on the message thread, only while the
    owner's alive flag is set. */
class StreamDeltaDispatcher : public std::enable_shared_from_this<StreamDeltaDispatcher>
{
public:
    using ChunkCallback = std::function<void (const juce::String&)>;

    static std::shared_ptr<StreamDeltaDispatcher> create (ChunkCallback onChunk, SharedAliveFlag alive);

    /** Queues a piece; posts a delivery unless one is already pending. */
    void push (const juce::String& piece);

    /** Number of deliveries posted so far (for measurements). */
    int getPostedDeliveries() const;

private:
    StreamDeltaDispatcher (ChunkCallback onChunk, SharedAliveFlag alive);
    void deliver();

    ChunkCallback onChunk;
    SharedAliveFlag alive;

    mutable std::mutex lock;
    juce::StringArray pending;
    size_t pendingBytes = 0;
    bool deliveryScheduled = false;
    int postedDeliveries = 0;
};
