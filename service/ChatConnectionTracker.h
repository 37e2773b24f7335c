#pragma once

#include "service/ChatWorkKind.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

/** The open connections of one chat client, listed by kind so that another thread can cancel
    them: a new turn the chat connections, shutdown all of them.

    Threading: any thread. The lists live under the stream lock; a listed connection is cancelled
    under it and unlisted under it before its owner deletes it, so a cancel never races the
    deletion. Only HttpConnection streams are listed; other streams cannot be cancelled. */
class ChatConnectionTracker
{
public:
    ChatConnectionTracker() = default;

    void track (juce::InputStream* stream, ChatWorkKind kind);

    void cancelChat();
    void cancelAll();

    /** Ends a connection: unlists it, cancels it and deletes it. */
    void shutdown (std::unique_ptr<juce::InputStream>& stream);

    void clearLists();

private:
    std::mutex streamLock;
    juce::Array<juce::InputStream*> chatStreams, uploadStreams, backgroundStreams;

    JUCE_DECLARE_NON_COPYABLE (ChatConnectionTracker)
};
