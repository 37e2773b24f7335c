// The trending feed against the local service over loopback: the manifest and its pictures are
// fetched, cached and used again offline; bad manifests and bad pictures change nothing; a
// service that never answers leaves the built-in picks and does not hold up shutdown.
#include "service/LoopbackService.h"
#include "support/MessageLoop.h"
#include "support/TempDir.h"

#include "devservice/TrendingSample.h"
#include "trending/TrendingCache.h"
#include "trending/TrendingManager.h"

#include <gtest/gtest.h>

namespace
{
    constexpr const char* trendingPath = "/api/plugin/trending";

    struct CountingListener : TrendingManager::Listener
    {
        void trendingContentChanged() override
        {
            ++calls;
            // The && keeps the flag false once any single call came from another thread, so one
            // stray off-thread notification fails the check even if every later one is fine.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
        int calls = 0;
        bool onMessageThread = true;
    };

    // Builds a scripted reply that sets only the body; every other field keeps its default, which
    // the tests use as an accepted manifest answer.
    DevService::ScriptedReply manifestReply (const juce::String& body)
    {
        DevService::ScriptedReply r;
        r.body = body.toStdString();
        return r;
    }

    // The values are pasted into the JSON unescaped, so ids, addresses and categories passed here
    // must not contain quotes or backslashes.
    juce::String pickJson (const juce::String& id, const juce::String& imageUrl, const char* category = "tool")
    {
        return "{\"id\": \"" + id + "\", \"title\": \"Title " + id + "\", \"blurb\": \"b\", \"image_url\": \"" + imageUrl
             + "\", \"click_url\": \"https://example.com/" + id + "\", \"category\": \"" + category + "\"}";
    }

    class TrendingFeed : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (service.isStarted()); }

        std::unique_ptr<TrendingManager> makeManager (const juce::String& base = {})
        {
            // An empty base means the running service's origin; callers pass an explicit base to
            // aim at a stopped service or at a listener that never answers.
            return std::make_unique<TrendingManager> (base.isEmpty() ? service->getOrigin() : base, cacheDir());
        }

        // Every manager made by one test uses this same directory, so a later manager finds what
        // an earlier one cached.
        juce::File cacheDir() const { return dir.file ("trending"); }
        // The picture address under the service's images path for an id, with the same origin the
        // managers use.
        juce::String imageUrl (const juce::String& id) { return service->getOrigin() + TrendingSample::imagesPath + "/" + id + ".png"; }

        static juce::MemoryBlock fileBytes (const juce::File& f)
        {
            juce::MemoryBlock b;
            f.loadFileAsData (b);
            return b;
        }

        testsupport::LoopbackService service;
        testsupport::TempDir dir;
    };
}

TEST_F (TrendingFeed, OpensOnBuiltInPicksThenShowsTheServicesFeedWithItsPictures)
{
    auto manager = makeManager();
    CountingListener listener;
    manager->addListener (&listener);
    // The listener is registered before initialise so the first change notification cannot be
    // missed.
    manager->initialise();

    // Shown at once, before the service answered.
    EXPECT_EQ (manager->getValidFromDisplay(), "Editor's picks");
    // Version 0 marks the built-in picks, which have no feed version of their own.
    EXPECT_EQ (manager->getVersion(), 0);
    EXPECT_EQ (manager->getItems().size(), 6u);

    // Waits for the first change notification, which follows the service's manifest; 15000 is the
    // upper limit of the wait.
    ASSERT_TRUE (testsupport::runUntil ([&] { return listener.calls > 0; }, 15000));
    EXPECT_TRUE (listener.onMessageThread);

    const auto items = manager->getItems();
    ASSERT_EQ (items.size(), 6u);
    // The sample service derives its version from today's date, so the test computes it the same
    // way rather than fixing a number.
    EXPECT_EQ (manager->getVersion(), TrendingSample::weekVersion (juce::Time::getCurrentTime()));
    EXPECT_TRUE (manager->getValidFromDisplay().startsWith ("Week of "));
    int tools = 0;
    for (auto& item : items)
    {
        EXPECT_TRUE (item.image.isValid()) << item.id;
        // Each downloaded picture records the address it came from; later refreshes compare this
        // to decide whether to fetch again.
        EXPECT_EQ (manager->getCache().readCachedImageUrl (item.id), item.imageUrl);
        tools += item.category == TrendingManager::Category::Tool ? 1 : 0;
    }
    EXPECT_EQ (tools, 3);

    // The manifest is cached exactly as it arrived, and the request carried no credentials.
    auto requests = service->getRequests (trendingPath);
    // A single GET shows that initialise fetched the manifest exactly once.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_FALSE (requests[0].headers.containsKey ("Authorization"));
    // The cached text must equal the sample manifest text, so the cache keeps the body as received
    // rather than a re-serialised form.
    EXPECT_EQ (manager->getCache().readManifestFromDisk(),
               TrendingSample::manifest (service->getOrigin(), juce::Time::getCurrentTime()));
    manager->removeListener (&listener);
}

TEST_F (TrendingFeed, UsesTheFirstSixItemsAndIgnoresAManifestWithoutItems)
{
    juce::StringArray nine;
    for (int i = 1; i <= 9; ++i)
        nine.add (pickJson ("p" + juce::String (i), {}));
    const auto nineBody = "{\"version\": 5, \"items\": [" + nine.joinIntoString (", ") + "]}";

    auto manager = makeManager();
    service->script (trendingPath, manifestReply (nineBody));
    // The refresh is driven directly here instead of through initialise; true means the manifest
    // was accepted.
    ASSERT_TRUE (manager->performRefreshOnBackgroundThread());
    ASSERT_EQ (manager->getItems().size(), 6u);
    // Items seven to nine are dropped, so p6 ends the list.
    EXPECT_EQ (manager->getItems().back().id, "p6");
    EXPECT_EQ (manager->getVersion(), 5);

    struct Case { const char* name; DevService::ScriptedReply reply; };
    std::vector<Case> cases;
    cases.push_back ({ "empty items", manifestReply ("{\"items\": []}") });
    cases.push_back ({ "an error page", manifestReply ("<html><body>502 Bad Gateway</body></html>") });
    cases.push_back ({ "an empty body", manifestReply ("") });
    cases.push_back ({ "status 500", DevService::ScriptedReply::withStatus (500) });
    // The cases run in order on the same manager, so each one starts from the accepted nine-item
    // manifest with version 5.
    for (auto& c : cases)
    {
        service->script (trendingPath, c.reply);
        // A false result together with unchanged items, version and cached text shows that a
        // rejected reply leaves everything as it was.
        EXPECT_FALSE (manager->performRefreshOnBackgroundThread()) << c.name;
        EXPECT_EQ (manager->getItems().size(), 6u) << c.name;
        EXPECT_EQ (manager->getVersion(), 5) << c.name;
        EXPECT_EQ (manager->getCache().readManifestFromDisk(), nineBody) << c.name;
    }
}

TEST_F (TrendingFeed, BytesThatAreNotUtf8ReadAsReplacementCharacters)
{
    // A std::string keeps the raw bytes exactly as sent; the literal is split so the hex escape
    // does not swallow the letters that follow it.
    const std::string body = "{\"items\": [{\"id\": \"p1\", \"title\": \"Mix\xff" "down \xe2\x80\"}]}";
    const auto expected = juce::String::fromUTF8 ("Mix\xef\xbf\xbd" "down \xef\xbf\xbd\xef\xbf\xbd");

    auto manager = makeManager();
    DevService::ScriptedReply reply;
    reply.body = body;
    service->script (trendingPath, reply);
    // The invalid bytes do not make the manifest unusable; only the title text is affected.
    ASSERT_TRUE (manager->performRefreshOnBackgroundThread());
    ASSERT_EQ (manager->getItems().size(), 1u);
    EXPECT_EQ (manager->getItems()[0].title, expected);

    // the same bytes as the cached manifest the window opens on
    const TrendingCache cache (cacheDir());
    // Writes the same raw bytes straight into the cache file, so the disk read goes through the
    // same decoding as the network read.
    ASSERT_TRUE (cache.getManifestFile().replaceWithData (body.data(), body.size()));
    EXPECT_TRUE (cache.readManifestFromDisk().contains (expected));
}

TEST_F (TrendingFeed, APictureThatIsNotOneKeepsTheOldAndANewAddressIsFetchedAgain)
{
    // The sample item's picture path; counting requests to it shows when a download actually
    // happens.
    const auto path = juce::String (TrendingSample::imagesPath) + "/glass-tilt-eq.png";
    auto manager = makeManager();
    ASSERT_TRUE (manager->performRefreshOnBackgroundThread());
    const auto binFile = manager->getCache().getImageFile ("glass-tilt-eq");
    const auto original = fileBytes (binFile);
    // A file of real size, so that the later byte comparison proves the old picture was kept.
    ASSERT_GT (original.getSize(), 64u);
    EXPECT_EQ (service->countRequests (path), 1);

    // The same address again: nothing is downloaded.
    ASSERT_TRUE (manager->performRefreshOnBackgroundThread());
    // Same address and a picture already cached, so the count stays at one.
    EXPECT_EQ (service->countRequests (path), 1);

    // A new address whose answer is an error page: refused, the old picture stays and shows.
    const auto newUrl = imageUrl ("glass-tilt-eq") + "?v=2";
    const auto changed = "{\"version\": 9, \"items\": [" + pickJson ("glass-tilt-eq", newUrl) + "]}";
    DevService::ScriptedReply html;
    html.contentType = "text/html";
    html.body = "<!DOCTYPE html><html><head><title>Not found</title></head><body>The picture is gone.</body></html>";
    service->script (trendingPath, manifestReply (changed));
    service->script (path, html);
    // The manifest itself is still accepted even though its picture is refused.
    ASSERT_TRUE (manager->performRefreshOnBackgroundThread());
    EXPECT_EQ (service->countRequests (path), 2);
    EXPECT_EQ (fileBytes (binFile), original);
    // The recorded address stays the old one, and that mismatch is what makes the next refresh try
    // the new address again.
    EXPECT_EQ (manager->getCache().readCachedImageUrl ("glass-tilt-eq"), imageUrl ("glass-tilt-eq"));
    EXPECT_TRUE (manager->getItems().at (0).image.isValid());

    // Next time the changed address is fetched again, although a picture is cached.
    service->script (trendingPath, manifestReply (changed));
    ASSERT_TRUE (manager->performRefreshOnBackgroundThread());
    // A third request to the picture path; this time the answer is accepted and the new address is
    // recorded.
    EXPECT_EQ (service->countRequests (path), 3);
    EXPECT_EQ (manager->getCache().readCachedImageUrl ("glass-tilt-eq"), newUrl);
}

TEST_F (TrendingFeed, OfflineTheCachedManifestAndPicturesAreShown)
{
    {
        // This manager is destroyed at the end of the block, leaving only its cached files behind
        // for the offline one.
        auto online = makeManager();
        ASSERT_TRUE (online->performRefreshOnBackgroundThread());
    }
    // The port is kept so the offline manager aims at the same address, where nothing listens any
    // more.
    const int port = service->getPort();
    service->stop();

    auto offline = makeManager ("http://127.0.0.1:" + juce::String (port));
    // initialise alone fills the items from the cache: they are checked at once, with no waiting.
    offline->initialise();
    const auto items = offline->getItems();
    ASSERT_EQ (items.size(), 6u);
    EXPECT_EQ (items[0].id, "glass-tilt-eq");
    for (auto& item : items)
        EXPECT_TRUE (item.image.isValid()) << item.id;
    EXPECT_EQ (offline->getVersion(), TrendingSample::weekVersion (juce::Time::getCurrentTime()));
    EXPECT_TRUE (offline->getValidFromDisplay().startsWith ("Week of "));

    // The refresh fails against the closed port, and the cached items stay in place.
    EXPECT_FALSE (offline->performRefreshOnBackgroundThread());
    EXPECT_EQ (offline->getItems().size(), 6u);
}

TEST_F (TrendingFeed, AServiceThatNeverAnswersLeavesTheBuiltInPicksAndShutdownCancelsIt)
{
    // A listener that accepts a connection but never writes a reply.
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));

    auto manager = makeManager ("http://127.0.0.1:" + juce::String (silent.getBoundPort()));
    manager->initialise();
    // Blocks until the manager connects, so its request is known to be in flight before the checks
    // run.
    std::unique_ptr<juce::StreamingSocket> connection (silent.waitForNextConnection());
    ASSERT_NE (connection, nullptr);

    // Runs queued messages for a while; the built-in picks must still be the ones shown.
    testsupport::pump (200);
    EXPECT_EQ (manager->getItems().size(), 6u);
    EXPECT_EQ (manager->getItems().front().id, "fabfilter-pro-q-4");
    EXPECT_EQ (manager->getValidFromDisplay(), "Editor's picks");

    // The request is still waiting; closing must cancel it rather than sit out the 5 s stall limit.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    manager.reset();
    // Destruction has to return sooner than connectTimeoutMs, so the waiting request is cancelled
    // rather than left to time out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, (double) TrendingManager::connectTimeoutMs);
}

TEST (TrendingSampleFeed, ItsVersionIsTheIsoWeek)
{
    // The version is the ISO year times 100 plus the ISO week: 30 December 2024 falls in week 1 of
    // 2025, giving 202501.
    struct Case { int year, month, day, version; };
    const Case cases[] = {
        { 2026, 12, 13, 202650 },   // a Sunday ends its week
        { 2026, 12, 7, 202650 },
        { 2021, 1, 1, 202053 },     // early January can belong to the last week of the year before
        { 2024, 12, 30, 202501 },   // and late December to the first week of the next
        { 2020, 12, 31, 202053 },
    };
    for (auto& c : cases)
        EXPECT_EQ (TrendingSample::weekVersion (juce::Time (c.year, c.month - 1, c.day, 12, 0)), c.version)
            << c.year << "-" << c.month << "-" << c.day;
}
