/*
 * Holds every message of the shown conversation plus a count of hidden oldest ones.
 * ChatHistoryWindow decides that count on opening and on each showMore, and visibleMessages
 * returns the rest.
 */
#include "ui/editor/ChatHistoryPager.h"

void ChatHistoryPager::load (const juce::String& conversationId, juce::Array<ChatDisplayMessage> messages)
{
    all = std::move (messages);
    if (conversationId != shownConversationId)
        hiddenCount = ChatHistoryWindow::initialHiddenCount (all);
    shownConversationId = conversationId;
}

void ChatHistoryPager::showMore (juce::Array<ChatDisplayMessage> messages)
{
    all = std::move (messages);
    hiddenCount = ChatHistoryWindow::hiddenCountAfterShowingMore (all, hiddenCount);
}

juce::Array<ChatDisplayMessage> ChatHistoryPager::visibleMessages()
{
    // Clamping first keeps addArray in range when a reload brought a shorter list.
    hiddenCount = juce::jlimit (0, all.size(), hiddenCount);
    juce::Array<ChatDisplayMessage> shown;
    shown.addArray (all, hiddenCount, all.size() - hiddenCount);
    return shown;
}
