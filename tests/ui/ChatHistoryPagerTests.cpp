// How much of a long conversation the chat view holds: the older messages stay hidden when a
// conversation opens, pages come in on request, and a reload of the same conversation keeps them.
#include "ui/editor/ChatHistoryPager.h"

#include <gtest/gtest.h>

namespace
{
    // Builds count messages whose conversationIndex equals their position, each carrying sixty
    // repeats of "words ", so the forty used below are long enough that the ASSERT_GT expects part
    // of them to be hidden.
    juce::Array<ChatDisplayMessage> conversationOf (int count)
    {
        juce::Array<ChatDisplayMessage> all;
        for (int i = 0; i < count; ++i)
            all.add ({ "message " + juce::String (i) + " " + juce::String::repeatedString ("words ", 60), i % 2 == 0, i, false });
        return all;
    }

    // Reads the conversationIndex of the first visible message, or -1 when nothing is visible, so
    // an empty view can't be mistaken for one starting at message 0.
    int firstShownIndex (ChatHistoryPager& pager)
    {
        const auto shown = pager.visibleMessages();
        return shown.isEmpty() ? -1 : shown.getFirst().conversationIndex;
    }
}

TEST (ChatHistoryPager, OpeningHidesTheOlderPartAndShowMoreBringsAPage)
{
    const auto all = conversationOf (40);
    // Expectations come from ChatHistoryWindow itself, so the pager is checked against the same
    // counting rule rather than hard-coded numbers.
    const int initiallyHidden = ChatHistoryWindow::initialHiddenCount (all);
    ASSERT_GT (initiallyHidden, 0);

    ChatHistoryPager pager;
    pager.load ("a", all);
    EXPECT_EQ (firstShownIndex (pager), initiallyHidden);
    EXPECT_EQ (pager.visibleMessages().getLast(), all.getLast());
    EXPECT_TRUE (pager.hasHiddenMessages());

    // showMore is handed the full list again; the pager only holds how many messages are hidden.
    pager.showMore (all);
    EXPECT_EQ (firstShownIndex (pager), ChatHistoryWindow::hiddenCountAfterShowingMore (all, initiallyHidden));
}

TEST (ChatHistoryPager, ReloadingKeepsPagedInMessagesUntilAnotherConversationOpens)
{
    auto all = conversationOf (40);
    ChatHistoryPager pager;
    pager.load ("a", all);
    pager.showMore (all);
    const int pagedIn = firstShownIndex (pager);

    all.add ({ "a new answer", false, 40, false });
    // Same id "a" with one extra message: the paged-in start stays put instead of snapping back to
    // the initial hidden count.
    pager.load ("a", all);
    EXPECT_EQ (firstShownIndex (pager), pagedIn);

    // A different id resets paging, using the initial count for the grown 41-message list.
    pager.load ("b", all);
    EXPECT_EQ (firstShownIndex (pager), ChatHistoryWindow::initialHiddenCount (all));
}

TEST (ChatHistoryPager, AShorterListNeverHidesMoreThanItHas)
{
    ChatHistoryPager pager;
    pager.load ("a", conversationOf (40));
    ASSERT_TRUE (pager.hasHiddenMessages());

    // An empty reload under the same id must clamp the hidden count to zero rather than keep the
    // old one.
    pager.load ("a", {});
    EXPECT_TRUE (pager.visibleMessages().isEmpty());
    EXPECT_FALSE (pager.hasHiddenMessages());
}
