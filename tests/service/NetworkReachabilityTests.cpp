// The reachability watcher: edges announced once, on the message thread, to the listeners still
// registered; a watcher that stops promptly whatever the name server does.
#include "service/LoopbackService.h"
#include "service/NetworkReachability.h"
#include "service/ReachabilityProbe.h"

using namespace testsupport;

namespace
{
    // glibc starts the threads of its asynchronous name lookups itself, past the runtime's
    // interception, and ThreadSanitizer crashes in the first allocation such a thread makes.
#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
    constexpr bool lookupsCrashTheRuntime = true;
 #else
    constexpr bool lookupsCrashTheRuntime = false;
 #endif
#else
    constexpr bool lookupsCrashTheRuntime = false;
#endif

    // The watcher is one instance per process, so it is reset before and after each test to keep
    // one test's injected state and listeners out of the next. TearDown also clears the endpoint
    // overrides that pointClientsAt installs.
    class Reachability : public ::testing::Test
    {
    protected:
        void SetUp() override    { reachability.resetForTesting(); }
        void TearDown() override { reachability.resetForTesting(); ServiceEndpoints::clearOverrides(); }

        NetworkReachability& reachability = NetworkReachability::getInstance();
    };
}

TEST_F (Reachability, OnlyTheOfflineToOnlineEdgeFiresOnTheMessageThread)
{
    // Starting online makes the first step, which is also online, a repeat rather than an edge.
    reachability.injectStateForTesting (true);
    int fired = 0;
    bool onMessageThread = true;
    const int id = reachability.addOnlineEdgeListener ([&]
    {
        ++fired;
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    });
    ASSERT_GE (id, 0);

    struct Step { bool online; int firedAfter; };
    // Trace: online stays online (0), goes offline twice (0), comes online (1), stays online (1),
    // goes offline (1), comes online again (2). Only offline-to-online transitions count, and a
    // repeated state never does.
    const Step steps[] = { { true, 0 }, { false, 0 }, { false, 0 }, { true, 1 }, { true, 1 }, { false, 1 }, { true, 2 } };
    for (const auto& step : steps)
    {
        reachability.injectStateForTesting (step.online);
        // The edge is posted to the message thread, so the loop is pumped for 30 ms before the
        // count is checked.
        pump (30);
        EXPECT_EQ (reachability.isOnline(), step.online);
        EXPECT_EQ (fired, step.firedAfter);
    }
    EXPECT_TRUE (onMessageThread);
}

TEST_F (Reachability, AListenerRemovedBeforeDeliveryIsNotCalled)
{
    reachability.injectStateForTesting (false);
    int kept = 0, removed = 0;
    reachability.addOnlineEdgeListener ([&] { ++kept; });
    const int id = reachability.addOnlineEdgeListener ([&] { ++removed; });

    reachability.injectStateForTesting (true); // the edge is posted...
    reachability.removeOnlineEdgeListener (id); // ...and the listener leaves before it arrives
    pump (50);
    EXPECT_EQ (kept, 1);
    EXPECT_EQ (removed, 0);

    // An empty function is refused with -1. That is the value the other tests guard against with
    // ASSERT_GE(id, 0).
    EXPECT_EQ (reachability.addOnlineEdgeListener ({}), -1);
    reachability.removeOnlineEdgeListener (-5); // ignored
}

TEST_F (Reachability, TheWatcherFindsTheLocalServiceAndStopsPromptly)
{
    if (lookupsCrashTheRuntime)
        GTEST_SKIP() << "name lookups run on threads ThreadSanitizer cannot follow";
    LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    // Adding a listener starts the watcher. The 200 ms pump gives it time to reach the loopback
    // service that LoopbackService pointed every client at.
    ASSERT_GE (reachability.addOnlineEdgeListener ([] {}), 0);
    EXPECT_TRUE (reachability.isWatcherRunning());
    pump (200);
    EXPECT_TRUE (reachability.isOnline());

    // The millisecond counter is unsigned, so the difference is compared with 100u. The stop has
    // to come back within 100 ms.
    const auto started = juce::Time::getMillisecondCounter();
    reachability.stopWatching();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 100u);
    EXPECT_FALSE (reachability.isWatcherRunning());
}

TEST_F (Reachability, AStopIsNotHeldUpByANameLookup)
{
    if (lookupsCrashTheRuntime)
        GTEST_SKIP() << "name lookups run on threads ThreadSanitizer cannot follow";
    // A host under the reserved .invalid name cannot resolve. Sleeping 30 ms lets the watcher
    // begin working on it before the stop is timed.
    pointClientsAt ("https://tonehaven-reachability-test.invalid");
    ASSERT_GE (reachability.addOnlineEdgeListener ([] {}), 0);
    juce::Thread::sleep (30);
    const auto started = juce::Time::getMillisecondCounter();
    reachability.stopWatching();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 100u);
}

TEST (ReachabilityProbe, OriginsSplitIntoHostAndPort)
{
    struct Case { const char* origin; bool ok; const char* host; int port; };
    const Case cases[] = {
        { "https://api.example.com", true, "api.example.com", 443 },
        { "http://127.0.0.1:8787", true, "127.0.0.1", 8787 },
        { "http://[::1]:9000/path", true, "::1", 9000 },
        { "ftp://example.com", false, "", 0 },
        { "https://", false, "", 0 },
    };
    // An https origin without a port gets 443. Brackets around an IPv6 host are removed and any
    // path is dropped. Other schemes and an empty host fail, so host and port are checked only on
    // success.
    for (const auto& c : cases)
    {
        juce::String host;
        int port = 0;
        EXPECT_EQ (ReachabilityProbe::splitOrigin (c.origin, host, port), c.ok) << c.origin;
        if (c.ok)
        {
            EXPECT_EQ (host, c.host);
            EXPECT_EQ (port, c.port);
        }
    }
}
