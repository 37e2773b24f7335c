// The instance's chat without its window: answers stream into the shared store and are saved
// while no view is attached, a view attached mid-answer goes on showing it, and instances in
// one process see each other's answers through the one store.
#include "base/JsonText.h"
#include "plugin/chat/ChatSession.h"
#include "service/LoopbackService.h"
#include "service/NetworkReachability.h"
#include "store/PlatformPaths.h"
#include "store/StoreTestSupport.h"
#include "support/MessageLoop.h"

using namespace testsupport;

namespace
{
    // The path every test scripts replies on before it asks, so the session's request meets a
    // scripted answer.
    constexpr const char* chatPath = "/api/chat";

    // Builds one streamed event in the choices/delta/content shape, with the text passed through
    // JsonText::quoted so it sits in the JSON as a quoted string; joining the contents of a list
    // of these gives the whole answer.
    juce::String delta (const juce::String& text)
    {
        return "{\"choices\":[{\"delta\":{\"content\":" + JsonText::quoted (text) + "}}]}";
    }

    // A view that records only what the tests check: appended text in arrival order, the last
    // generating flag and counts of reloads and finalizations. Every other callback does nothing,
    // and appendToStreamingBubble always reports success.
    struct RecordingView final : public ChatSession::View
    {
        void generatingChanged (bool g) override                      { generating = g; }
        void reloadConversation (const juce::String&) override        { ++reloads; }
        bool appendToStreamingBubble (const juce::String& t) override { shown += t; return true; }
        void scheduleStreamingUIUpdate() override                     {}
        void finalizeStreamingBubble() override                       { ++finalized; }
        void clearInputAfterSend (const juce::String&) override       {}
        void focusInput() override                                    {}
        void showRetryChip (int) override                             {}
        void showRateLimitWarning() override                          {}
        void showTextForEdit (const juce::String&) override           {}

        bool generating = false;
        juce::String shown;
        int reloads = 0, finalized = 0;
    };

    class ChatSessionTest : public ::testing::Test
    {
    protected:
        // Resetting the reachability singleton and deleting the store directory lets each test
        // start with no saved conversations and no state left by an earlier test.
        void SetUp() override
        {
            ASSERT_TRUE (service.isStarted());
            NetworkReachability::getInstance().resetForTesting();
            PlatformPaths::conversationStoreDir().deleteRecursively();
        }

        void TearDown() override
        {
            // The processors are destroyed before the store directory is deleted, so no instance
            // outlives the files it uses.
            processors.clear();
            NetworkReachability::getInstance().resetForTesting();
            PlatformPaths::conversationStoreDir().deleteRecursively();
        }

        // Each processor is owned by the fixture until TearDown. The vector holds unique_ptrs, so
        // a later push_back never moves a processor, and the returned session references stay
        // valid.
        ChatSession& newInstance()
        {
            processors.push_back (std::make_unique<TonehavenAudioProcessor>());
            processors.back()->setApiKey (DevService::defaultDevToken);
            return processors.back()->getChatSession();
        }

        // Creates a fresh conversation, makes it current and checks that prepareSend succeeds
        // before sending. The braces pass the id, the text and four empty fields, and the id is
        // returned for later checks.
        static juce::String ask (ChatSession& session, const juce::String& text)
        {
            const auto id = session.getStore().createConversation ("Session test");
            session.setCurrentConversationId (id);
            EXPECT_TRUE (session.prepareSend());
            session.send ({ id, text, {}, {}, {}, {} });
            return id;
        }

        LoopbackService service;
        std::vector<std::unique_ptr<TonehavenAudioProcessor>> processors;
    };
}

TEST_F (ChatSessionTest, AnAnswerWithNoWindowIsStoredWholeAndSaved)
{
    auto& session = newInstance();
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Cut 200 Hz "), delta ("on the pad.") }, true, 20));
    const auto id = ask (session, "Why is my mix muddy?");

    // Waits, with a timeout, until the turn is no longer busy, meaning the answer has ended.
    ASSERT_TRUE (runUntil ([&] { return ! session.getTurns().isBusy(); }, 8000));
    // No view was ever attached, yet both messages are on disk and the two chunks are joined into
    // one answer.
    EXPECT_EQ (storetest::messagesOnDisk (id), "user: Why is my mix muddy?\nassistant: Cut 200 Hz on the pad.");
}

TEST_F (ChatSessionTest, AViewAttachedMidAnswerShowsTheRestAndADetachedOneNothingMore)
{
    auto& session = newInstance();
    juce::StringArray events;
    for (int i = 0; i < 20; ++i)
        events.add (delta ("w" + juce::String (i) + " "));
    service->script (chatPath, DevService::ScriptedReply::eventStream (events, true, 30));

    RecordingView early, late;
    session.attach (early);
    const auto id = ask (session, "Is the low end muddy?");
    // Waiting for the fourth chunk means the detach below happens after some text was shown but
    // before the answer ends.
    ASSERT_TRUE (runUntil ([&] { return early.shown.contains ("w3 "); }, 8000));

    // The first window closes, another opens while the answer still arrives.
    session.detach (early);
    // This snapshot proves the detached view receives nothing after detach.
    const auto shownWhenClosed = early.shown;
    // Pumping with no view attached lets events arrive unseen, so the late view starts partway
    // through the answer.
    pump (100);
    session.attach (late);
    ASSERT_TRUE (runUntil ([&] { return ! session.getTurns().isBusy(); }, 8000));

    juce::String whole;
    for (int i = 0; i < 20; ++i)
        whole << "w" << i << " ";
    EXPECT_EQ (early.shown, shownWhenClosed);
    // The late view sees only the tail, so its text must be a suffix of the whole answer. For
    // example, "w17 w18 w19 " is a suffix of "w0 w1 … w19 ".
    EXPECT_TRUE (whole.endsWith (late.shown)) << late.shown;
    EXPECT_FALSE (late.shown.isEmpty());
    // Although it missed the start, the late view still receives exactly one finalization and a
    // final generating value of false.
    EXPECT_EQ (late.finalized, 1);
    EXPECT_FALSE (late.generating);

    const auto stored = session.getStore().getMessageHistory (id);
    ASSERT_EQ (stored.size(), 2);
    // The store holds the full answer whether or not any view was attached.
    EXPECT_EQ (stored[1].content, whole);
    EXPECT_EQ (storetest::messagesOnDisk (id), "user: Is the low end muddy?\nassistant: " + whole);
}

TEST_F (ChatSessionTest, InstancesShareOneStoreAndSeeEachOthersAnswers)
{
    auto& answering = newInstance();
    auto& watching = newInstance();
    // Two instances return the very same store object.
    EXPECT_EQ (&answering.getSharedStore(), &watching.getSharedStore());

    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Mono the sub.") }));
    const auto id = ask (answering, "Is my sub too wide?");
    // The watching instance only selects the conversation and never sends.
    watching.setCurrentConversationId (id);
    ASSERT_TRUE (runUntil ([&] { return ! answering.getTurns().isBusy(); }, 8000));

    // The answer written by the other instance can be read through the watching instance's store.
    const auto& seen = watching.getStore().getMessageHistory (id);
    ASSERT_EQ (seen.size(), 2);
    EXPECT_EQ (seen[1].content, "Mono the sub.");
    // Each instance keeps its own current conversation.
    const auto other = watching.getStore().createConversation ("Other");
    watching.setCurrentConversationId (other);
    // Changing the watcher's current conversation leaves the answering instance's current
    // conversation unchanged.
    EXPECT_EQ (answering.getCurrentConversationId(), id);
    EXPECT_EQ (storetest::messagesOnDisk (id), "user: Is my sub too wide?\nassistant: Mono the sub.");
}

TEST_F (ChatSessionTest, AnInstanceDeletedMidAnswerKeepsWhatArrivedAndPostsNothingAfterwards)
{
    auto& session = newInstance();
    juce::StringArray events;
    for (int i = 0; i < 40; ++i)
        events.add (delta ("w" + juce::String (i) + " "));
    service->script (chatPath, DevService::ScriptedReply::eventStream (events, true, 20));
    RecordingView view;
    session.attach (view);
    const auto id = ask (session, "Why is the vocal buried?");
    ASSERT_TRUE (runUntil ([&] { return view.shown.contains ("w2 "); }, 8000));

    const auto shown = view.shown;
    // This destroys the instance mid-answer. The view is declared in the test's scope, so it
    // outlives the session it was attached to.
    processors.clear();
    // Pumping gives any stray callback a chance to arrive; the view's text must stay exactly as it
    // was.
    pump (300);
    EXPECT_EQ (view.shown, shown);

    const auto stored = storetest::messagesOnDisk (id);
    // Only a prefix is required, because how much of the answer arrived before deletion varies
    // from run to run.
    EXPECT_TRUE (stored.startsWith ("user: Why is the vocal buried?\nassistant: w0 w1 w2")) << stored;
}
