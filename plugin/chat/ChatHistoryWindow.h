#pragma once

#include "store/ConversationManager.h"

#include <juce_core/juce_core.h>

#include <utility>

/** A message as the chat view shows it. */
struct ChatDisplayMessage
{
    juce::String text;
    bool isUser = false;
    /** Index in the stored conversation, or -1. */
    int conversationIndex = -1;
    /** The program wrote this attachment record, so the view may open the files it names. */
    bool isAttachmentRecord = false;

    bool operator== (const ChatDisplayMessage& o) const
    {
        return text == o.text && isUser == o.isUser && conversationIndex == o.conversationIndex
               && isAttachmentRecord == o.isAttachmentRecord;
    }
    bool operator!= (const ChatDisplayMessage& o) const { return ! operator== (o); }
};

/** Which stored messages go where: the history sent with a request, and the part of a long
    conversation the chat view shows (older messages are paged in on request).

    Threading: pure functions; callers use them on the message thread. */
namespace ChatHistoryWindow
{
    using Message = ConversationManager::Message;
    using History = juce::Array<std::pair<juce::String, juce::String>>;

    constexpr int maxHistoryMessages = 400;
    constexpr size_t maxHistoryBytes = 1500000;

    constexpr int initialMinChars = 1500, moreMinChars = 2000;
    constexpr int minMessagesPerPage = 2, maxMessagesPerPage = 15;

    /** Attachment and memory records, and the "thinking" placeholder: never sent as history. */
    bool isInternal (const Message& message);
    bool isMemoryRecord (const Message& message);

    /** (role, content) pairs from the messages before endIndex, oldest first: at most the last
        400, internal ones skipped, and no more than 1,500,000 bytes of UTF-8 content (the newest
        are kept). */
    History buildRequestHistory (const juce::Array<Message>& messages, int endIndex);

    /** Every message the chat view can show (memory records left out). */
    juce::Array<ChatDisplayMessage> displayMessages (const juce::Array<Message>& messages);

    /** How many of the oldest display messages stay hidden when a conversation is opened. */
    int initialHiddenCount (const juce::Array<ChatDisplayMessage>& all);
    /** The hidden count after "show more" from hiddenCount. */
    int hiddenCountAfterShowingMore (const juce::Array<ChatDisplayMessage>& all, int hiddenCount);
}
