// The chat view: which bubbles are shown, when the scroll controls appear, coalesced streaming,
// pooled bubbles, the bounded height memo, the fading scroll bar and the inertial drift.
#include "UiTestSupport.h"

#include "store/ConversationManager.h"
#include "support/MessageLoop.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/chat/ChatHeightCache.h"
#include "ui/chat/ChatScrollViewport.h"
#include "ui/chat/ChatViewRules.h"
#include "ui/chat/ScrollbarAutoHider.h"

using namespace testsupport;

namespace
{
    // Only text and isUser are set; every other field keeps its default.
    ChatDisplayMessage msg (const juce::String& text, bool user)
    {
        ChatDisplayMessage m;
        m.text = text;
        m.isUser = user;
        return m;
    }

    // Message i is "i " followed by length / 5 copies of "word ", about length characters, and
    // even indices are user messages.
    juce::Array<ChatDisplayMessage> conversation (int count, int length = 300)
    {
        juce::Array<ChatDisplayMessage> all;
        for (int i = 0; i < count; ++i)
            all.add (msg (juce::String (i) + " " + juce::String::repeatedString ("word ", length / 5), i % 2 == 0));
        return all;
    }
}

TEST (ChatViewRules, ScrollControlsAppearAsTheViewMoves)
{
    struct Case { int content, viewport, viewY; bool scrollButton; };
    const Case cases[] = {
        { 1000, 400, 600, false }, // at the bottom
        { 1000, 400, 592, false }, // 8 px above it
        { 1000, 400, 591, true },  // 9 px above it
        { 1000, 400, 0, true },
        { 400, 400, 0, false },    // nothing to scroll
        { 300, 400, 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ChatViewRules::showsScrollToBottom (c.content, c.viewport, c.viewY), c.scrollButton)
            << c.content << " " << c.viewport << " " << c.viewY;

    struct PillCase { bool enabled; int viewY; float scale; bool shown; };
    // The pill shows while viewY is at most 32 × scale: 32 passes and 33 fails at scale 1, 16
    // passes and 17 fails at 0.5, and a disabled pill never shows.
    const PillCase pills[] = {
        { true, 0, 1.0f, true }, { true, 32, 1.0f, true }, { true, 33, 1.0f, false },
        { true, 16, 0.5f, true }, { true, 17, 0.5f, false }, { false, 0, 1.0f, false },
    };
    for (const auto& p : pills)
        EXPECT_EQ (ChatViewRules::showsShowMore (p.enabled, p.viewY, p.scale), p.shown) << p.viewY << " at " << p.scale;

    EXPECT_EQ (ChatViewRules::contentTopPadding (false, 1.0f), 20);
    EXPECT_EQ (ChatViewRules::contentTopPadding (true, 1.0f), 104);
    EXPECT_EQ (ChatViewRules::contentWidth (300, 8), 400) << "never narrower than 400";
    // At scale 1 the button is 32 px square, 31 px from the right edge and 23 px from the bottom;
    // at 0.6 it is 26 px, 23 px from the right and 15 px from the bottom.
    EXPECT_EQ (ChatViewRules::scrollToBottomBounds ({ 0, 0, 900, 600 }, 1.0f), juce::Rectangle<int> (837, 545, 32, 32));
    EXPECT_EQ (ChatViewRules::scrollToBottomBounds ({ 0, 0, 900, 600 }, 0.6f), juce::Rectangle<int> (851, 559, 26, 26));
    EXPECT_FLOAT_EQ (ChatViewRules::showMoreTextSize (1.0f), 18.0f);
    // Half the scale gives 13, not 9, so the text size does not scale in proportion.
    EXPECT_FLOAT_EQ (ChatViewRules::showMoreTextSize (0.5f), 13.0f);

    // 200 px of margin around a view at 1000..1500.
    const auto band = ChatViewRules::visibleBand (1000, 500, 1.0f);
    // The band is 800..1700: 700 + 120 reaches 820 and overlaps; 600 + 200 ends exactly at 800 and
    // counts as outside; 1699 overlaps, 1700 starts at the end and is outside.
    EXPECT_TRUE (ChatViewRules::isInBand (band, 700, 120));
    EXPECT_FALSE (ChatViewRules::isInBand (band, 600, 200));
    EXPECT_TRUE (ChatViewRules::isInBand (band, 1699, 50));
    EXPECT_FALSE (ChatViewRules::isInBand (band, 1700, 50));
}

TEST (ChatViewRules, ThinkingPlaceholderTakesTheSideOfTheQuestion)
{
    const juce::String thinking = ConversationManager::thinkingPlaceholder;
    const auto hebrew = juce::String::fromUTF8 ("\xd7\x9e\xd7\x94 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d?");
    const auto arabic = juce::String::fromUTF8 ("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7");
    struct Case { const char* name; juce::Array<ChatDisplayMessage> messages; int index; bool right; };
    // The placeholder follows the nearest earlier user message, skipping empty answers and other
    // placeholders; a real answer in between, or no earlier message at all, keeps it on the left.
    const Case cases[] = {
        { "hebrew question", { msg (hebrew, true), msg (thinking, false) }, 1, true },
        { "arabic question", { msg (arabic, true), msg (thinking, false) }, 1, true },
        { "english question", { msg ("How loud?", true), msg (thinking, false) }, 1, false },
        { "skips empty and thinking answers", { msg (hebrew, true), msg ({}, false), msg (thinking, false), msg (thinking, false) }, 3, true },
        { "a real answer in between", { msg (hebrew, true), msg ("Answer", false), msg (thinking, false) }, 2, false },
        { "not a placeholder", { msg (hebrew, true), msg ("Answer", false) }, 1, false },
        { "first message", { msg (thinking, false) }, 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ChatViewRules::shouldRightAlignPlaceholder (c.messages, c.index), c.right) << c.name;
}

TEST (ChatHeightCache, MemoStaysBoundedWhileAnAnswerStreams)
{
    ChatHeightCache cache;
    juce::String answer;
    // Each round extends the answer, so every lookup is a new key, the way a streaming answer
    // grows; without a bound the memo would hold 5000 entries.
    for (int i = 0; i < 5000; ++i)
    {
        answer << "token" << i << " ";
        if (cache.findEstimate (answer, 1.0f, 900) < 0)
            cache.storeEstimate (answer, 1.0f, 900, 100 + i);
    }
    EXPECT_LE (cache.memoSize(), ChatHeightCache::memoLimit);
    EXPECT_EQ (cache.findEstimate (answer, 1.0f, 900), 100 + 4999) << "the newest entries stay";
    EXPECT_EQ (cache.findEstimate (answer, 1.0f, 901), -1) << "another width is another key";
    // The shortest, first-stored text is gone, so eviction drops the oldest entries first.
    EXPECT_EQ (cache.findEstimate ("token0 ", 1.0f, 900), -1) << "the oldest went first";

    // Apart from the text memo, the cache keeps one height per message index and a width they were
    // measured at.
    cache.resize (3);
    cache.setWidth (900);
    cache.set (0, 120);
    cache.set (2, 80);
    EXPECT_TRUE (cache.isValid (0));
    EXPECT_FALSE (cache.isValid (1));
    // An index never set reads back as unmeasuredHeight and is not valid.
    EXPECT_EQ (cache.get (1), ChatHeightCache::unmeasuredHeight);
    cache.setWidth (700);
    EXPECT_FALSE (cache.isValid (0)) << "a new width invalidates every height";
    EXPECT_EQ (cache.get (0), 120) << "the old figure is kept until measured again";
}

TEST (ScrollbarAutoHider, FadesOutASecondAfterScrollingAndStaysWhileHovered)
{
    juce::ScrollBar bar (true);
    double clock = 0.0;
    ScrollbarAutoHider hider (bar, true);
    // An injected clock in milliseconds makes the hold and the fade deterministic.
    hider.now = [&clock] { return clock; };
    // The bar starts fully transparent before any scrolling.
    EXPECT_FLOAT_EQ (bar.getAlpha(), 0.0f);

    hider.noteActivity();
    EXPECT_TRUE (hider.isFading());
    for (int i = 0; i < 8; ++i, clock += 33.0)
        hider.tick();
    EXPECT_FLOAT_EQ (hider.getAlpha(), 1.0f) << "4/30 per tick: eight ticks from 0 to 1";
    EXPECT_FLOAT_EQ (bar.getAlpha(), 1.0f);

    // Activity was at time 0, so at 990 ms the one-second hold still keeps the bar opaque.
    clock = 990.0;
    hider.tick();
    EXPECT_FLOAT_EQ (hider.getAlpha(), 1.0f) << "held for a second";
    clock = 1001.0;
    hider.tick();
    EXPECT_LT (hider.getAlpha(), 1.0f);
    // One tick has already started the fade; eight more at 4/30 each take alpha from just under 1
    // to 0.
    for (int i = 0; i < 8; ++i)
        hider.tick();
    EXPECT_FLOAT_EQ (hider.getAlpha(), 0.0f);
    EXPECT_FALSE (hider.isFading()) << "no timer once faded out";

    // Hovering overrides the hold: ten ticks long after the last activity leave the bar opaque,
    // and nothing is fading.
    hider.setMouseOver (true);
    clock = 10000.0;
    for (int i = 0; i < 10; ++i)
        hider.tick();
    EXPECT_FLOAT_EQ (hider.getAlpha(), 1.0f) << "stays while the mouse is over it, long after scrolling";
    EXPECT_FALSE (hider.isFading()) << "nothing moves while hovered";
    hider.setMouseOver (false);
    // Once hover ends, the fade-out runs again, taking eight ticks to reach 0.
    clock = 11001.0;
    for (int i = 0; i < 8; ++i)
        hider.tick();
    EXPECT_FLOAT_EQ (hider.getAlpha(), 0.0f);
}

TEST (ChatScrollViewport, TheTailOfAnInertialScrollDriftsAPixelATime)
{
    ChatScrollViewport viewport;
    juce::Component content;
    content.setSize (400, 3000);
    viewport.setViewedComponent (&content, false);
    viewport.setBounds (0, 0, 400, 300);
    viewport.setViewPosition (0, 1000);
    double clock = 0.0;
    // The drift logic reads time only through now, so the test controls when the drift times out.
    viewport.now = [&clock] { return clock; };

    juce::MouseWheelDetails tail {};
    tail.deltaY = -0.002f; // 16 × 0.002 × 14 < 1 px
    tail.isInertial = true;
    tail.isSmooth = true;
    const auto event = uitest::mouseAt (viewport, { 10.0f, 10.0f }, { 10.0f, 10.0f });
    viewport.mouseWheelMove (event, tail);
    // A delta worth less than a pixel still moves the view by one whole pixel, and a negative
    // deltaY moves it down.
    EXPECT_EQ (viewport.getViewPositionY(), 1001) << "downwards, one pixel";
    EXPECT_TRUE (viewport.isDrifting());

    clock = 16.0;
    // Each tick during the drift adds one more pixel in the same direction.
    viewport.tick();
    EXPECT_EQ (viewport.getViewPositionY(), 1002);
    clock = 55.0;
    // By 55 ms after the last small wheel event the drift has ended, and this tick moves nothing.
    viewport.tick();
    EXPECT_FALSE (viewport.isDrifting()) << "55 ms after the last small event the drift ends";
    EXPECT_EQ (viewport.getViewPositionY(), 1002);

    // A drift stops where the view cannot move on.
    viewport.setViewPosition (0, 0);
    tail.deltaY = 0.002f;
    // At the top, a positive delta points past the edge, so the view stays at 0 and no drift
    // starts.
    viewport.mouseWheelMove (event, tail);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    EXPECT_FALSE (viewport.isDrifting());
}

//==============================================================================
namespace
{
    class ChatView : public uitest::EditorTest
    {
    protected:
        // Switching to the current conversation first ensures the chat view is showing it before a
        // test loads messages into it.
        TonehavenAudioProcessorEditor::OptimizedChatView& openView()
        {
            auto& e = open();
            e.switchToConversation (e.getConversationManager().getCurrentConversationId());
            return e.getChatView();
        }
    };
}

TEST_F (ChatView, ManyFragmentsInOneTickReachTheBubbleAsOneAppend)
{
    auto& view = openView();
    view.loadConversation ({ msg ("Why is my mix muddy?", true), msg (ConversationManager::thinkingPlaceholder, false) });
    auto* bubble = view.getBubble (1);
    ASSERT_NE (bubble, nullptr);
    // An initial tick flushes anything pending from the load, so the version read next is a stable
    // baseline.
    view.tick();
    const auto before = bubble->getVersion();

    juce::String whole;
    for (int i = 0; i < 200; ++i)
    {
        const auto fragment = "word" + juce::String (i) + " ";
        // Appended fragments are buffered in the view and reach the bubble only on the next tick.
        view.appendToStreamingMessage (1, fragment);
        whole << fragment;
    }
    EXPECT_EQ (bubble->getVersion(), before) << "nothing reaches the bubble before the tick";
    view.tick();
    EXPECT_EQ (bubble->getVersion(), before + 1);
    // The fragments are appended after the placeholder text, not in place of it.
    EXPECT_EQ (view.getMessages()[1].text, juce::String (ConversationManager::thinkingPlaceholder) + whole);

    // Indices outside the message list are ignored: the tick that follows leaves the bubble's
    // version unchanged.
    view.appendToStreamingMessage (7, "out of range");
    view.appendToStreamingMessage (-1, "out of range");
    view.tick();
    EXPECT_EQ (bubble->getVersion(), before + 1);
    view.finalizeStreamingMessage (1);
    EXPECT_FALSE (view.isAnyMessageStreaming());
}

TEST_F (ChatView, IdenticalReloadRebindsNothingAndOneChangeRebindsOne)
{
    auto& view = openView();
    auto messages = conversation (30);
    view.loadConversation (messages);
    // Binds counted after the first load are the baseline; each later load should add only the
    // bubbles whose message changed.
    const auto binds = view.getBindCount();

    view.loadConversation (messages);
    EXPECT_EQ (view.getBindCount(), binds);

    messages.getReference (12).text << " (edited)";
    auto* untouched = view.getBubble (11);
    view.loadConversation (messages);
    EXPECT_EQ (view.getBindCount(), binds + 1);
    // An unchanged neighbour keeps the very same bubble object across the reload.
    EXPECT_EQ (view.getBubble (11), untouched);
    EXPECT_EQ (view.getBubble (12)->getMessageText(), messages[12].text);

    // Removing messages 20..29 only releases their bubbles; the remaining twenty still match and
    // are not rebound.
    messages.removeRange (20, 10);
    view.loadConversation (messages);
    EXPECT_EQ (view.getBindCount(), binds + 1) << "dropping messages at the end binds nothing";
    EXPECT_EQ (view.getBubble (20), nullptr);
}

TEST_F (ChatView, PoolKeepsAtMostFiftySpareBubbles)
{
    auto& view = openView();
    view.loadConversation (conversation (120, 40));
    EXPECT_EQ (view.getBubblePool().numInUse(), 120);
    // Clearing returns all 120 bubbles, but the pool keeps only 50 spare.
    view.clearMessages();
    EXPECT_EQ (view.getBubblePool().numInUse(), 0);
    EXPECT_EQ (view.getBubblePool().numFree(), 50);

    // Reuse before creation: a new load takes spare bubbles.
    view.loadConversation (conversation (30, 40));
    // The thirty bubbles are taken from the fifty spare ones, leaving 20, and none are created.
    EXPECT_EQ (view.getBubblePool().numFree(), 20);
}

TEST_F (ChatView, OnlyBubblesNearTheVisibleAreaAreShownAndTheScrollButtonFollows)
{
    auto& view = openView();
    view.loadConversation (conversation (60));
    // At the bottom only bubbles near the visible area are visible; the first message is far above
    // it.
    view.scrollToBottom();
    EXPECT_FALSE (view.getBubble (0)->isVisible());
    EXPECT_TRUE (view.getBubble (59)->isVisible());
    EXPECT_FALSE (view.getScrollToBottomButton().isVisible()) << "at the bottom";

    // This position is the bottom; the 8/9 px threshold below matches showsScrollToBottom.
    const int bottom = view.getViewPositionYPx();
    view.setViewPositionYPx (bottom - 8);
    EXPECT_FALSE (view.getScrollToBottomButton().isVisible());
    view.setViewPositionYPx (bottom - 9);
    EXPECT_TRUE (view.getScrollToBottomButton().isVisible());

    view.setViewPositionYPx (0);
    EXPECT_TRUE (view.getBubble (0)->isVisible());
    EXPECT_FALSE (view.getBubble (59)->isVisible());
    int shown = 0;
    for (int i = 0; i < 60; ++i)
        shown += view.getBubble (i)->isVisible() ? 1 : 0;
    // At the top, fewer than a third of the sixty bubbles are visible.
    EXPECT_LT (shown, 20);

    // Invoking the button's onClick directly must return the view to the same bottom position and
    // hide the button again.
    view.getScrollToBottomButton().onClick();
    EXPECT_EQ (view.getViewPositionYPx(), bottom);
    EXPECT_FALSE (view.getScrollToBottomButton().isVisible());
}

TEST_F (ChatView, TheTickStopsAfterTwelveIdleRounds)
{
    auto& view = openView();
    double clock = 1.0e6;
    view.now = [&clock] { return clock; };
    view.loadConversation (conversation (4));
    ASSERT_TRUE (view.isTicking());
    clock += 200.0;
    // Every tick short of idleTicksBeforeStop leaves the timer running; the next one stops it.
    for (int i = 0; i < TonehavenAudioProcessorEditor::OptimizedChatView::idleTicksBeforeStop - 1; ++i)
        view.tick();
    EXPECT_TRUE (view.isTicking());
    view.tick();
    EXPECT_FALSE (view.isTicking());

    // Streaming into message 3 restarts the tick at once, without waiting for a timer.
    view.appendToStreamingMessage (3, " more");
    EXPECT_TRUE (view.isTicking()) << "new work wakes it";
}
