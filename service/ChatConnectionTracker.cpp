/*
 * Keeps the chat, upload and background HttpConnections of one client in three lists so cancelChat
 * and cancelAll can cancel them from another thread; shutdown unlists a stream before deleting it,
 * so a cancel under the lock never meets a deleted connection.
 */
#include "service/ChatConnectionTracker.h"

#include "service/HttpConnection.h"

void ChatConnectionTracker::track (juce::InputStream* stream, ChatWorkKind kind)
{
    // Other stream types are never listed, which is what lets the cancel loops cast each entry to
    // HttpConnection.
    if (dynamic_cast<HttpConnection*> (stream) == nullptr)
        return;

    std::lock_guard<std::mutex> l (streamLock);
    auto& list = kind == ChatWorkKind::Upload ? uploadStreams
               : kind == ChatWorkKind::Background ? backgroundStreams
               : chatStreams;
    list.addIfNotAlreadyThere (stream);
}

void ChatConnectionTracker::cancelChat()
{
    // Cancelled under the lock: a listed connection cannot be deleted while this runs.
    std::lock_guard<std::mutex> l (streamLock);
    for (auto* s : chatStreams)
        static_cast<HttpConnection*> (s)->cancel();
}

void ChatConnectionTracker::cancelAll()
{
    std::lock_guard<std::mutex> l (streamLock);
    for (auto* list : { &chatStreams, &uploadStreams, &backgroundStreams })
        for (auto* s : *list)
            static_cast<HttpConnection*> (s)->cancel();
}

void ChatConnectionTracker::shutdown (std::unique_ptr<juce::InputStream>& stream)
{
    if (stream == nullptr)
        return;

    {
        std::lock_guard<std::mutex> l (streamLock);
        // The stream's kind is not known here, so it is removed from all three lists.
        chatStreams.removeAllInstancesOf (stream.get());
        uploadStreams.removeAllInstancesOf (stream.get());
        backgroundStreams.removeAllInstancesOf (stream.get());
    }

    if (auto* connection = dynamic_cast<HttpConnection*> (stream.get()))
        connection->cancel();
    stream.reset();
}

void ChatConnectionTracker::clearLists()
{
    std::lock_guard<std::mutex> l (streamLock);
    chatStreams.clear();
    uploadStreams.clear();
    backgroundStreams.clear();
}
