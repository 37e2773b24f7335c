// The "Top Trending" panel in the real window, fed by the local service: cards per category,
// turning the carousel with its animation, clicks, the dismiss control and what is shown while
// the service is silent or has nothing for a category.
#include "support/MessageLoop.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"

#include "base/BrowserOpener.h"
#include "base/JsonFiles.h"
#include "devservice/TrendingSample.h"
#include "store/PlatformPaths.h"
#include "trending/TrendingCategoryToggle.h"
#include "trending/TrendingView.h"
#include "trending/TrendingViewCard.h"
#include "ui/editor/ChatItemComponent.h"

namespace
{
    constexpr const char* trendingPath = "/api/plugin/trending";

    // The title equals the id; without a clickUrl the item points at a default example address.
    juce::String pick (const juce::String& id, const char* category, const juce::String& clickUrl = {})
    {
        return "{\"id\": \"" + id + "\", \"title\": \"" + id + "\", \"blurb\": \"About " + id + ".\", \"category\": \"" + category
             + "\", \"click_url\": \"" + (clickUrl.isNotEmpty() ? clickUrl : "https://example.com/" + id) + "\"}";
    }

    // Version 7 by default; a version above zero is what openWithFeed waits for.
    DevService::ScriptedReply manifest (const juce::StringArray& items, int version = 7)
    {
        DevService::ScriptedReply r;
        r.body = ("{\"version\": " + juce::String (version) + ", \"items\": [" + items.joinIntoString (", ") + "]}").toStdString();
        return r;
    }

    class TrendingPanel : public uitest::EditorTest
    {
    protected:
        /** Opens a signed-in window and waits until the service's picks are in the panel. */
        TrendingView& openWithFeed()
        {
            // true opens the window signed in.
            auto& e = open (true);
            auto& view = e.getTrendingView();
            // The version is known before the panel is shown, one message later.
            EXPECT_TRUE (testsupport::runUntil ([&e, &view] { return e.getCurrentTrendingVersion() > 0 && view.isVisible(); }, 15000));
            // The view's clock is switched to clockMs only after the feed has arrived, so from
            // here on the animation moves only when the test advances clockMs.
            view.setClockForTesting ([this] { return clockMs; });
            return view;
        }

        void click (juce::Button& b)
        {
            b.triggerClick();
            // Lets the messages queued by the click run before the checks.
            testsupport::pump (20);
        }

        void clickComponent (juce::Component& c, juce::Point<float> at)
        {
            // Only mouseUp is sent, straight to the component, with the press and release points
            // both at the given position.
            c.mouseUp (uitest::mouseAt (c, at, at));
        }

        juce::String centreId (TrendingView& view)
        {
            auto* card = view.getCard (view.getCurrentIndex());
            // An empty id when the current index has no card, as in an empty carousel.
            return card != nullptr ? card->getItem().id : juce::String();
        }

        /** Runs the running carousel animation to its end on the test clock. */
        void finishAnimation (TrendingView& view)
        {
            // A full animationMs jump followed by one tick puts every card in its final place.
            clockMs += TrendingView::animationMs;
            view.animationTick();
        }

        // Test time in milliseconds, advanced by hand and read through the view's clock hook.
        double clockMs = 1000.0;
    };
}

TEST_F (TrendingPanel, TheServicesPicksFillTheCarouselPerCategory)
{
    auto& view = openWithFeed();
    ASSERT_TRUE (view.isVisible());
    EXPECT_EQ (view.getCategory(), TrendingManager::Category::Tool);
    // Three of the six sample picks are tools.
    ASSERT_EQ (view.getNumCards(), 3);
    EXPECT_EQ (centreId (view), "glass-tilt-eq");
    EXPECT_TRUE (view.getEmptyText().isEmpty());
    EXPECT_TRUE (view.getPreviousButton().isVisible());
    EXPECT_TRUE (view.getNextButton().isVisible());
    EXPECT_TRUE (view.isDismissButtonVisible());
    // Both are placed from the right edge: the toggle runs from width - 264 to width - 64, leaving
    // 8 pixels before the dismiss button at width - 56.
    EXPECT_EQ (view.getDismissButton().getBounds(), juce::Rectangle<int> (view.getWidth() - 56, 22, 28, 28));
    EXPECT_EQ (view.getToggle().getBounds(), juce::Rectangle<int> (view.getWidth() - 264, 25, 200, 30));

    // The centre card is sharp and in front; the others are side cards.
    auto* centre = view.getCard (0);
    EXPECT_FALSE (centre->isSideCard());
    EXPECT_TRUE (view.getCard (1)->isSideCard());
    EXPECT_TRUE (view.getCard (2)->isSideCard());
    // A higher child index is painted later, so the centre card is drawn over its neighbours.
    EXPECT_GT (view.getIndexOfChildComponent (centre), view.getIndexOfChildComponent (view.getCard (1)));
    EXPECT_GT (centre->getWidth(), view.getCard (1)->getWidth());

    // The left half of the switch shows the techniques and is remembered by the processor.
    auto& toggle = view.getToggle();
    // x 20 falls in the left half of the 200-wide toggle, which selects techniques; the processor
    // stores 0 for techniques and, further down, 1 for tools.
    clickComponent (toggle, { 20.0f, 15.0f });
    EXPECT_EQ (view.getCategory(), TrendingManager::Category::Technique);
    EXPECT_TRUE (toggle.isAnimating());
    EXPECT_EQ (processor->getTrendingCategory(), 0);
    ASSERT_EQ (view.getNumCards(), 3);
    EXPECT_EQ (centreId (view), "bus-glue-2to1");
    // Switching category puts the carousel back on its first card.
    EXPECT_EQ (view.getCurrentIndex(), 0);

    clickComponent (toggle, { 180.0f, 15.0f });
    EXPECT_EQ (view.getCategory(), TrendingManager::Category::Tool);
    EXPECT_EQ (processor->getTrendingCategory(), 1);
}

TEST_F (TrendingPanel, ThreeCardsTurnAroundInAnimatedSteps)
{
    auto& view = openWithFeed();
    ASSERT_EQ (view.getNumCards(), 3);
    // The centre and right places are kept to compare the moving card against them.
    const auto centreBounds = view.getCard (0)->getBounds();
    const auto rightBounds = view.getCard (1)->getBounds();

    click (view.getNextButton());
    EXPECT_EQ (view.getCurrentIndex(), 1);
    ASSERT_TRUE (view.isAnimating());
    // Half-way the card moving to the centre is between its two places.
    clockMs += TrendingView::animationMs / 2.0;
    view.animationTick();
    const auto halfWay = view.getCard (1)->getBounds();
    EXPECT_GT (halfWay.getWidth(), rightBounds.getWidth());
    EXPECT_LT (halfWay.getWidth(), centreBounds.getWidth());
    finishAnimation (view);
    EXPECT_FALSE (view.isAnimating());
    EXPECT_EQ (view.getCard (1)->getBounds(), centreBounds);
    EXPECT_FALSE (view.getCard (1)->isSideCard());

    // Two more steps wrap around: from 1 to 2, then back to 0.
    for (int expected : { 2, 0 })
    {
        click (view.getNextButton());
        EXPECT_EQ (view.getCurrentIndex(), expected);
        finishAnimation (view);
    }
    EXPECT_EQ (view.getCard (0)->getBounds(), centreBounds);

    // Previous from index 0 wraps to the last card, 2.
    click (view.getPreviousButton());
    EXPECT_EQ (view.getCurrentIndex(), 2);
    finishAnimation (view);

    // A click on a side card brings it to the centre.
    auto* left = view.getCard (1);
    ASSERT_TRUE (left->isSideCard());
    clickComponent (*left, left->getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (view.getCurrentIndex(), 1);
}

TEST_F (TrendingPanel, TwoCardsSwapAndOneCardHasNoArrows)
{
    // Two tools and one technique, to exercise both the two-card and the one-card layouts.
    service->get().script (trendingPath, manifest ({ pick ("one", "tool"), pick ("two", "tool"), pick ("solo", "technique") }));
    auto& view = openWithFeed();
    ASSERT_EQ (view.getNumCards(), 2);
    // With two cards, the second starts out to the right of the first.
    EXPECT_GT (view.getCard (1)->getX(), view.getCard (0)->getX());

    for (auto* button : { &view.getNextButton(), &view.getPreviousButton() })
    {
        const int before = view.getCurrentIndex();
        click (*button);
        finishAnimation (view);
        // 1 - before flips between 0 and 1: with two cards, next and previous both swap them.
        EXPECT_EQ (view.getCurrentIndex(), 1 - before);
        // The other card is on the right; the left slot stays empty.
        auto* other = view.getCard (1 - view.getCurrentIndex());
        EXPECT_GT (other->getX(), view.getCard (view.getCurrentIndex())->getX());
    }

    // The single technique card gets no arrows and is shown as the centre card.
    view.setCategory (TrendingManager::Category::Technique);
    ASSERT_EQ (view.getNumCards(), 1);
    EXPECT_FALSE (view.getPreviousButton().isVisible());
    EXPECT_FALSE (view.getNextButton().isVisible());
    EXPECT_FALSE (view.getCard (0)->isSideCard());
}

TEST_F (TrendingPanel, ACategoryWithoutPicksSaysSoAndANewManagerSaysLoading)
{
    // The only pick is a technique, so the default Tool category is empty.
    service->get().script (trendingPath, manifest ({ pick ("only-technique", "technique") }));
    auto& view = openWithFeed();
    EXPECT_EQ (view.getNumCards(), 0);
    EXPECT_EQ (view.getEmptyText(), juce::String::fromUTF8 ("No trending tools this week \xe2\x80\x94 check back soon."));
    EXPECT_FALSE (view.getNextButton().isVisible());
    view.setCategory (TrendingManager::Category::Technique);
    EXPECT_EQ (view.getNumCards(), 1);

    testsupport::TempDir dir;
    // A manager that was never initialised has no items yet, which the view shows as loading
    // rather than as an empty category.
    TrendingManager notYetLoaded ("http://127.0.0.1:9", dir.path());
    TrendingView loading (notYetLoaded);
    loading.setSize (1214, 826);
    EXPECT_EQ (loading.getEmptyText(), juce::String::fromUTF8 ("Loading top trending picks\xe2\x80\xa6"));
    // Turning an empty carousel does nothing.
    loading.rotate (1);
    loading.rotate (-1);
    EXPECT_EQ (loading.getCurrentIndex(), 0);
}

TEST_F (TrendingPanel, TheCentreCardOpensOnlyWebAddressesThroughTheOpener)
{
    // One web address carrying a query and shell-like text, and two addresses with other schemes.
    service->get().script (trendingPath, manifest ({ pick ("web", "tool", "https://example.com/web?a=1&b=$(id)"),
                                                     pick ("script", "technique", "javascript:alert(1)"),
                                                     pick ("file", "technique", "file:///etc/passwd") }));
    testsupport::TempDir dir;
    const auto record = dir.file ("opened.txt");
    const auto opener = dir.file ("fake-opener");
    // The opener script appends each argument it receives, one per line, to the record file.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);
    BrowserOpener::setOpenerProgramForTesting (opener.getFullPathName());

    auto& view = openWithFeed();
    auto* web = view.getCard (0);
    clickComponent (*web, web->getLocalBounds().getCentre().toFloat());
    // Waits until the script has written something, which shows that the web click reached it.
    EXPECT_TRUE (testsupport::runUntil ([&] { return record.existsAsFile() && record.getSize() > 0; }, 10000));

    view.setCategory (TrendingManager::Category::Technique);
    for (int i = 0; i < 2; ++i)
    {
        auto* card = view.getCard (view.getCurrentIndex());
        // Each technique card is clicked while it is in the centre, and then the carousel turns to
        // the next one.
        clickComponent (*card, card->getLocalBounds().getCentre().toFloat());
        view.rotate (1);
    }
    // Gives any launch from the technique clicks time to write before the file is read.
    testsupport::pump (300);
    // Clears the test opener before the checks.
    BrowserOpener::setOpenerProgramForTesting ({});

    // The file holds exactly one line, the web address with its query and $(id) unchanged, so
    // neither of the other schemes reached the opener.
    EXPECT_EQ (record.loadFileAsString(), "https://example.com/web?a=1&b=$(id)\n");
}

TEST_F (TrendingPanel, DismissingHidesThePicksOfThisVersionUntilANewOne)
{
    auto& view = openWithFeed();
    const int version = TrendingSample::weekVersion (juce::Time::getCurrentTime());
    // The sample version is the current ISO week, so it is computed rather than fixed.
    ASSERT_EQ (editor->getCurrentTrendingVersion(), version);

    click (view.getDismissButton());
    EXPECT_FALSE (view.isVisible());
    EXPECT_TRUE (editor->isChatPanelActive());
    // The dismissed version is written to the trending preferences file.
    const auto stored = JsonFiles::readObject (PlatformPaths::trendingPrefsFile());
    EXPECT_EQ ((int) stored.getProperty ("version", 0), version);
    // Once dismissed, no sidebar row points to the trending panel.
    for (auto* row : editor->getSidebarRows())
        EXPECT_NE (row->getConversationId(), TonehavenAudioProcessorEditor::trendingRowId);

    // Reopened with the same picks cached: the panel stays away.
    close();
    // A new window on the same preferences and cache, which already holds this version's picks.
    auto& again = open (true);
    EXPECT_TRUE (again.isTrendingDismissed());
    EXPECT_FALSE (again.getTrendingView().isVisible());
    // Waits again to confirm the panel stays hidden while the service can still answer.
    testsupport::pump (500);
    EXPECT_FALSE (again.getTrendingView().isVisible());
}

TEST_F (TrendingPanel, ASilentServiceLeavesTheBuiltInPicksOnScreen)
{
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    // Clients are aimed at a listener that never answers, so only the built-in picks can be shown.
    testsupport::pointClientsAt ("http://127.0.0.1:" + juce::String (silent.getBoundPort()));

    auto& e = open (true);
    auto& view = e.getTrendingView();
    EXPECT_TRUE (view.isVisible());
    // Three built-in tools, led by the first built-in pick.
    EXPECT_EQ (view.getNumCards(), 3);
    EXPECT_EQ (view.getCard (0)->getItem().title, "FabFilter Pro-Q 4");
    EXPECT_TRUE (view.getEmptyText().isEmpty());
    // Without a feed version a dismissal could not be remembered, so there is no control for it.
    EXPECT_FALSE (view.isDismissButtonVisible());
    close();
}

TEST_F (TrendingPanel, NewPicksNeverTakeTheChatPanelAway)
{
    DevService::ScriptedReply slow;
    slow.useDefaultHandler = true;
    // The 600 ms delay makes the feed arrive after the chat has been opened; useDefaultHandler
    // still serves the normal manifest.
    slow.delayBeforeHeadersMs = 600;
    service->get().script (trendingPath, slow);

    auto& e = open (true);
    ASSERT_TRUE (e.getTrendingView().isVisible());
    e.createNewConversation();
    ASSERT_TRUE (e.isChatPanelActive());

    ASSERT_TRUE (testsupport::runUntil ([&e] { return e.getCurrentTrendingVersion() > 0; }, 15000));
    testsupport::pump (100);
    // The chat stays active and the panel stays hidden even though a new feed version arrived.
    EXPECT_TRUE (e.isChatPanelActive());
    EXPECT_FALSE (e.getTrendingView().isVisible());
    // The pinned row offers the new picks instead.
    EXPECT_EQ (e.getSidebarRows()[0]->getConversationId(), TonehavenAudioProcessorEditor::trendingRowId);
}
