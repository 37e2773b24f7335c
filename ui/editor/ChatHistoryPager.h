#pragma once

#include "plugin/chat/ChatHistoryWindow.h"

#include <juce_core/juce_core.h>

/** The slice of the shown conversation the chat view holds: every display message, and how many of
    the oldest are kept out of view until the user asks for more.

    Threading: message thread only. */
class ChatHistoryPager final
{
public:
    /** Takes the conversation's messages. Opening another conversation hides its older messages;
        reloading the one shown keeps the older messages the user paged in. */
    void load (const juce::String& conversationId, juce::Array<ChatDisplayMessage> messages);
    /** Takes the messages anew and brings one more page of older ones into view. */
    void showMore (juce::Array<ChatDisplayMessage> messages);
    /** The messages after the hidden ones (a hidden count beyond the list is cut back first). */
    juce::Array<ChatDisplayMessage> visibleMessages();
    bool hasHiddenMessages() const noexcept { return hiddenCount > 0; }

private:
    juce::Array<ChatDisplayMessage> all;
    int hiddenCount = 0;
    juce::String shownConversationId;
};
