// Whole turns through the turn controller and a real processor, against the local service on
// loopback. The window is replaced by a recording view; retry delays run on demand.
#include "analysis/TestAudio.h"
#include "base/JsonText.h"
#include "plugin/chat/ChatTurnController.h"
#include "service/LoopbackService.h"
#include "service/NetworkReachability.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace
{
    // Turn, title and summary requests all post to this one path, so turnRequests tells them apart
    // by their "stream" flag.
    constexpr const char* chatPath = "/api/chat";

    // Builds one event-stream chunk in the choices[0].delta.content shape. JsonText::quoted
    // escapes the text so quotes and newlines inside a delta survive.
    juce::String delta (const juce::String& text)
    {
        return "{\"choices\":[{\"delta\":{\"content\":" + JsonText::quoted (text) + "}}]}";
    }

    /** Delayed calls the test runs when it chooses, with the delays they asked for. */
    struct ManualScheduler
    {
        // Holds (delay in ms, callback) pairs in the order the controller asked for them. Nothing
        // runs until the test calls runQueued.
        std::vector<std::pair<int, std::function<void()>>> queued;

        ChatTurnController::Scheduler get()
        {
            // The lambda captures this, so the ManualScheduler must outlive every controller given
            // this scheduler. The fixture declares the scheduler before the controller and resets
            // the controller in TearDown.
            return [this] (int delayMs, std::function<void()> fn) { queued.emplace_back (delayMs, std::move (fn)); };
        }

        /** Runs what is queued now; returns the delays of what ran. */
        std::vector<int> runQueued()
        {
            // Moving the queue out first means any callback that schedules again lands in the
            // fresh queue. It then waits for the next runQueued call instead of running inside
            // this loop. clear() puts the moved-from vector into a defined empty state.
            auto now = std::move (queued);
            queued.clear();
            std::vector<int> delays;
            for (auto& q : now)
            {
                delays.push_back (q.first);
                q.second();
            }
            return delays;
        }
    };

    /** Stands in for the window: records what it was told. */
    struct RecordingView final : public ChatTurnController::View
    {
        // The view writes to the same store and directory the test reads back, so saveNow really
        // persists the conversations.
        explicit RecordingView (ConversationManager& s, juce::File dir) : store (s), storeDir (std::move (dir)) {}

        void generatingChanged (bool g) override            { generating = g; }
        void reloadConversation (const juce::String&) override { ++reloads; }
        bool appendToStreamingBubble (const juce::String& t) override { shown += t; return true; }
        void scheduleStreamingUIUpdate() override           {}
        void finalizeStreamingBubble() override             { ++finalized; }
        void clearInputAfterSend (const juce::String&) override { ++inputCleared; }
        void focusInput() override                          {}
        void showRetryChip (int index) override             { retryChip = index; }
        void showRateLimitWarning() override                { ++rateWarnings; }
        void showTextForEdit (const juce::String& t) override { editText = t; }
        void markDirty() override                           { ++dirtyMarks; }
        bool saveNow() override                             { ++saves; return store.saveToStore (storeDir); }
        juce::String currentConversationId() const override { return current; }

        ConversationManager& store;
        juce::File storeDir;
        juce::String current;
        bool generating = false;
        juce::String shown, editText;
        // retryChip is -1 while no retry chip is shown. The other counters only grow, so tests
        // compare them with expected totals.
        int reloads = 0, finalized = 0, inputCleared = 0, retryChip = -1, rateWarnings = 0, dirtyMarks = 0, saves = 0;
    };

    class ChatTurnControllerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // If the loopback service failed to start, the ASSERT stops SetUp before a processor
            // is built. gtest then skips the test body.
            ASSERT_TRUE (service.isStarted());
            // NetworkReachability is a shared singleton, so any offline state injected by an
            // earlier test is cleared here and again in TearDown.
            NetworkReachability::getInstance().resetForTesting();
            processor = std::make_unique<TonehavenAudioProcessor>();
            processor->setApiKey (DevService::defaultDevToken);
            // One attempt per dispatch: the controller's own retries are what is tested.
            processor->getOpenAIClient()->setRetryPolicy (0, 1);
            store = std::make_unique<ConversationManager>();
            view = std::make_unique<RecordingView> (*store, dir.path());
            makeController (scheduler.get());
            // Titled, so that no title request takes a reply scripted for a turn.
            view->current = store->createConversation ("Test conversation");
        }

        void TearDown() override
        {
            // The controller holds references to the processor, store and view, so it is destroyed
            // first.
            controller.reset();
            processor.reset();
            NetworkReachability::getInstance().resetForTesting();
        }

        void makeController (ChatTurnController::Scheduler s)
        {
            controller.reset();
            // The old controller is destroyed before the new one is built. The clock lambda reads
            // clockMs, so time moves only when a test advances it.
            controller = std::make_unique<ChatTurnController> (*processor, *store, *view, std::move (s), [this] { return clockMs; });
        }

        void send (const juce::String& text, const juce::String& audioPath = {})
        {
            // Five seconds per send keeps sends apart. EmptySendsAndRateLimitSendNothing shows
            // that 500 ms later is refused.
            clockMs += 5000; // well clear of the rate limit
            ChatTurnController::TurnInput c;
            c.conversationId = view->current;
            c.text = text;
            c.audioPath = audioPath;
            sendInput (c);
        }

        /** What the window does on Send: the checks, then the collected input. */
        void sendInput (const ChatTurnController::TurnInput& input)
        {
            // When prepareSend returns false, send is never called, so a refused send adds no
            // message and makes no request.
            if (controller->prepareSend())
                controller->send (input);
        }

        bool waitIdle (int timeoutMs = 8000)
        {
            // This polls until the controller stops being busy. It returns false on timeout, so
            // the ASSERT fails instead of the test hanging.
            return runUntil ([this] { return ! controller->isBusy(); }, timeoutMs);
        }

        const juce::Array<ConversationManager::Message>& messages() { return store->getMessageHistory (view->current); }

        /** Bodies of the streamed turn requests (titles and summaries left out), oldest first. */
        std::vector<juce::var> turnRequests()
        {
            std::vector<juce::var> bodies;
            for (auto& r : service->getRequests (chatPath))
            {
                auto body = JsonText::parse (juce::String::fromUTF8 (r.body.data(), (int) r.body.size()));
                // Title and summary requests do not set "stream", and a missing property reads as
                // false, so only turn bodies are kept.
                if ((bool) body["stream"])
                    bodies.push_back (body);
            }
            return bodies;
        }

        juce::StringArray contents()
        {
            juce::StringArray out;
            for (auto& m : messages())
                out.add (m.role + ": " + m.content);
            return out;
        }

        // Members are destroyed in reverse order, so the service outlives the processor and
        // controller that may still hold connections to it.
        LoopbackService service;
        TempDir dir;
        ManualScheduler scheduler;
        // Only send and some tests advance this clock. The controller sees no other time source.
        juce::uint32 clockMs = 1000000;
        std::unique_ptr<TonehavenAudioProcessor> processor;
        std::unique_ptr<ConversationManager> store;
        std::unique_ptr<RecordingView> view;
        std::unique_ptr<ChatTurnController> controller;
    };
}

//==============================================================================
TEST_F (ChatTurnControllerTest, ATurnStreamsIntoTheConversationIsSavedAndTitled)
{
    // SetUp's conversation already has a title. This untitled one lets the title request run after
    // the answer starts.
    view->current = store->createConversation ({});
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Cut 200 Hz "), delta ("on the pad.") }));
    send ("Why is my mix muddy?");

    // At once: the user's message, the placeholder, thinking.
    EXPECT_EQ (contents(), juce::StringArray ({ "user: Why is my mix muddy?", "assistant: thinking" }));
    EXPECT_TRUE (view->generating);
    EXPECT_EQ (view->inputCleared, 1);

    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (contents(), juce::StringArray ({ "user: Why is my mix muddy?", "assistant: Cut 200 Hz on the pad." }));
    EXPECT_EQ (view->shown, "Cut 200 Hz on the pad.");
    EXPECT_FALSE (view->generating);
    // After streaming ends, the stored assistant message carries no separate display content.
    EXPECT_FALSE (messages().getLast().hasDisplayContent);
    EXPECT_GE (view->saves, 1);

    // The first request on the path is the turn itself, because the title request only follows
    // once the answer has begun.
    const auto request = service->getRequests (chatPath).front();
    auto body = JsonText::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
    auto* sent = body["messages"].getArray();
    ASSERT_NE (sent, nullptr);
    EXPECT_EQ (sent->getLast()["content"].toString(), "Why is my mix muddy?");

    // The title comes from the service, once the answer began.
    ASSERT_TRUE (runUntil ([this] { return store->findConversationById (view->current)->title != "New Conversation"; }));
    EXPECT_NE (store->findConversationById (view->current)->title, "New Conversation");

    // On disk as well.
    ConversationManager reread;
    // A fresh manager reads the directory, so this checks what saveNow wrote rather than the
    // in-memory store.
    reread.loadFromStore (dir.path(), {});
    const auto& onDisk = reread.getMessageHistory (view->current);
    ASSERT_EQ (onDisk.size(), 2);
    EXPECT_EQ (onDisk[1].content, "Cut 200 Hz on the pad.");
}

TEST_F (ChatTurnControllerTest, EmptySendsAndRateLimitSendNothing)
{
    ChatTurnController::TurnInput empty;
    empty.conversationId = view->current;
    sendInput (empty); // an empty input without chips
    EXPECT_TRUE (messages().isEmpty());

    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("ok") }));
    send ("one");
    ASSERT_TRUE (waitIdle());

    // A second send within the second is refused and says so.
    ChatTurnController::TurnInput c;
    c.conversationId = view->current;
    c.text = "two";
    // This is 500 ms after the previous send's clock. The controller refuses the send, shows a
    // warning and leaves the two stored messages and the one streamed request as they were.
    clockMs += 500;
    sendInput (c);
    EXPECT_EQ (view->rateWarnings, 1);
    EXPECT_EQ (messages().size(), 2);
    EXPECT_EQ (turnRequests().size(), 1u);
}

TEST_F (ChatTurnControllerTest, NetworkErrorsRetryTwiceThenShowRetry)
{
    // The transport makes two attempts per dispatch; three dispatches fail.
    service->scriptStatuses (chatPath, { 503, 503, 503, 503, 503, 503 });
    send ("Is my kick too loud?");

    ASSERT_TRUE (runUntil ([this] { return controller->isAutoRetryPending(); }));
    EXPECT_EQ (contents().joinIntoString ("|"), "user: Is my kick too loud?|assistant: thinking") << "the placeholder stays";
    // runQueued returns the delay that was requested. Running the callback starts the second
    // dispatch, so the pending flag clears at once.
    EXPECT_EQ (scheduler.runQueued(), std::vector<int> { 1500 });
    EXPECT_FALSE (controller->isAutoRetryPending());

    ASSERT_TRUE (runUntil ([this] { return controller->isAutoRetryPending(); }));
    EXPECT_EQ (scheduler.runQueued(), std::vector<int> { 3500 });

    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (turnRequests().size(), 6u);
    EXPECT_EQ (contents(), juce::StringArray ({ "user: Is my kick too loud?",
                                                "assistant: Tonehaven is having trouble right now. Please try again in a moment. (503)" }));
    // Index 1 is the assistant message after the user's question at index 0. The chip sits on the
    // message that failed.
    EXPECT_EQ (controller->getRetryChipIndex(), 1);
    EXPECT_EQ (view->retryChip, 1);
    EXPECT_TRUE (scheduler.queued.empty()) << "the third failure is not retried";

    // Retry: the error goes, a new request id is active, the answer arrives.
    EXPECT_EQ (controller->getActiveRequestId(), 0u);
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("It sits well.") }));
    controller->retryLastChatRequest();
    // Request ids grow per dispatch. After three failed dispatches a retry must use a fresh id
    // above 3, so late replies to old ids can be told apart.
    EXPECT_GT (controller->getActiveRequestId(), 3u) << "three dispatches used ids 1 to 3";
    EXPECT_EQ (controller->getRetryChipIndex(), -1);
    EXPECT_EQ (view->retryChip, -1);
    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (contents(), juce::StringArray ({ "user: Is my kick too loud?", "assistant: It sits well." }));
}

TEST_F (ChatTurnControllerTest, OtherErrorsAreShownWithoutRetrying)
{
    processor->setApiKey ({}); // nobody signed in: refused before anything is sent
    send ("hello");
    ASSERT_TRUE (waitIdle());
    EXPECT_TRUE (scheduler.queued.empty());
    EXPECT_TRUE (turnRequests().empty());
    EXPECT_EQ (messages().getLast().content, TonehavenAudioProcessor::notSignedInError);
    // A refusal that is not a network error still offers the chip on the assistant message, but
    // queues no automatic retry.
    EXPECT_EQ (controller->getRetryChipIndex(), 1);
}

TEST_F (ChatTurnControllerTest, TheNetworkComingBackRetriesAtOnce)
{
    auto& reachability = NetworkReachability::getInstance();
    // Offline is injected before sending, so the failed dispatch waits for an automatic retry.
    // Switching reachability back on starts it without the scheduler running.
    reachability.injectStateForTesting (false);
    service->scriptStatuses (chatPath, { 503, 503 });
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Back online.") }));
    send ("anything");
    ASSERT_TRUE (runUntil ([this] { return controller->isAutoRetryPending(); }));

    reachability.injectStateForTesting (true);
    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (messages().getLast().content, "Back online.");

    // The delay that was still queued finds nothing to do.
    scheduler.runQueued();
    pump (50);
    EXPECT_EQ (turnRequests().size(), 3u);
}

TEST_F (ChatTurnControllerTest, StopWhileThinkingRemovesThePlaceholderMidAnswerKeepsThePart)
{
    DevService::ScriptedReply slow;
    // Holding the headers back for three seconds means the stop arrives while the "thinking"
    // placeholder is still the last message. Stopping then removes the placeholder and keeps only
    // the user's message.
    slow.delayBeforeHeadersMs = 3000;
    slow.useDefaultHandler = true;
    service->script (chatPath, slow);
    send ("first");
    ASSERT_TRUE (service->waitForRequests (chatPath, 1, 3000));
    controller->cancelAIResponse();
    EXPECT_EQ (contents(), juce::StringArray ({ "user: first" }));
    EXPECT_FALSE (controller->isBusy());
    pump (200); // the stopped request lets go of its connection before the next script is queued

    // The test relies on the second chunk arriving late enough to stop the turn after the first.
    // The part already shown is then kept as the assistant's answer.
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Partial answer, "), delta ("never seen") }, true, 3000));
    send ("second");
    ASSERT_TRUE (runUntil ([this] { return view->shown.contains ("Partial answer"); }));
    controller->cancelAIResponse();
    pump (200);
    EXPECT_EQ (contents(), juce::StringArray ({ "user: first", "user: second", "assistant: Partial answer, " }));
    EXPECT_FALSE (messages().getLast().hasDisplayContent);

    // The stopped answer's late text never reaches the next turn.
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Third.") }));
    send ("third");
    ASSERT_TRUE (waitIdle());
    // This pump gives any late chunk from the stopped stream time to arrive, so the checks below
    // prove it was dropped.
    pump (300);
    EXPECT_EQ (messages().getLast().content, "Third.");
    EXPECT_FALSE (view->shown.contains ("never seen"));
}

TEST_F (ChatTurnControllerTest, ADroppedStreamContinuesFromThePartialAnswer)
{
    // Passing false makes the stream end without a proper finish. The controller treats this as a
    // dropped stream and queues an automatic continuation, which gets the second scripted reply.
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Start with a gentle high-pass "),
                                                                          delta ("on the vocal") }, false));
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta (" around 90 Hz.") }));
    send ("How do I clean up the vocal?");

    ASSERT_TRUE (runUntil ([this] { return controller->isAutoRetryPending(); }));
    scheduler.runQueued();
    ASSERT_TRUE (waitIdle());

    // One answer, continued in place.
    EXPECT_EQ (contents().joinIntoString ("|"), juce::StringArray ({ "user: How do I clean up the vocal?",
                                                "assistant: Start with a gentle high-pass on the vocal around 90 Hz." }).joinIntoString ("|"));

    const auto bodies = turnRequests();
    ASSERT_EQ (bodies.size(), 2u);
    auto* sent = bodies[1]["messages"].getArray();
    ASSERT_NE (sent, nullptr);
    ASSERT_GE (sent->size(), 3);
    const auto& n = *sent;
    // The continuation request ends with three messages: the user's question, the partial answer
    // as an assistant message, and an instruction to continue. The new text is appended to the
    // same stored answer, not added as a second message.
    EXPECT_EQ (n[n.size() - 3]["role"].toString(), "user");
    EXPECT_EQ (n[n.size() - 3]["content"].toString(), "How do I clean up the vocal?");
    EXPECT_EQ (n[n.size() - 2]["role"].toString(), "assistant");
    EXPECT_EQ (n[n.size() - 2]["content"].toString(), "Start with a gentle high-pass on the vocal");
    EXPECT_TRUE (n[n.size() - 1]["content"].toString().startsWith ("Continue your previous response from exactly where you stopped"));
}

TEST_F (ChatTurnControllerTest, EditingReplacesTheQuestionAndDropsWhatFollowed)
{
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Answer one.") }));
    send ("first question");
    ASSERT_TRUE (waitIdle());

    // Index 1 is the assistant's answer, so editing it is refused. Index 0 is the user's question
    // and can be edited.
    EXPECT_FALSE (controller->populateInputBarForEdit ({}, 1)) << "answers cannot be edited";
    ASSERT_TRUE (controller->populateInputBarForEdit ({}, 0));
    EXPECT_EQ (view->editText, "first question");
    EXPECT_TRUE (controller->isEditingMessage());

    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Answer two.") }));
    // Sending while editing replaces message 0 and drops everything after it, so the old answer is
    // gone from both the store and the next request.
    send ("better question");
    EXPECT_FALSE (controller->isEditingMessage());
    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (contents(), juce::StringArray ({ "user: better question", "assistant: Answer two." }));

    const auto lastBody = turnRequests().back();
    for (auto& m : *lastBody["messages"].getArray())
        EXPECT_FALSE (m["content"].toString().contains ("Answer one")) << "the replaced answer is not history";
}

TEST_F (ChatTurnControllerTest, TheMemoryBlockIsNeverShownOrStoredWhereverItSplits)
{
    // Real delays here: the mix's analysis is waited for by polling.
    makeController ({});
    const auto wav = dir.file ("mix.wav");
    testaudio::writeWav (wav, testaudio::generate (2, 48000, [] (int, int i) { return testaudio::sine (440.0, 0.5, 48000.0, i); }),
                         48000.0, testaudio::Encoding::pcm16);

    // The opening marker is 22 characters long. So markerAt - 1 splits before it, +1, +11 and +21
    // split inside it, and length - 3 splits inside the closing marker. Every placement must hide
    // the block from display and storage.
    const auto answer = juce::String ("The mix is balanced.\n\n<<<TONEHAVEN_MEMORY>>>\nvoice: none\nlyrics: (instrumental)\n<<<END_MEMORY>>>");
    const int markerAt = answer.indexOf ("<<<");
    for (int split : { markerAt - 1, markerAt + 1, markerAt + 11, markerAt + 21, answer.length() - 3 })
    {
        // Each split starts from an empty store, so messages()[0] and [1] always belong to this
        // turn.
        store->clearAllConversations();
        view->current = store->createConversation ("Mix check");
        view->shown.clear();
        service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta (answer.substring (0, split)),
                                                                              delta (answer.substring (split)) }));
        send ({}, wav.getFullPathName());
        ASSERT_TRUE (waitIdle (15000)) << split;

        EXPECT_EQ (view->shown.trimEnd(), "The mix is balanced.") << split;
        EXPECT_EQ (messages()[1].content, "The mix is balanced.") << split;
        EXPECT_EQ (messages()[0].content, "audio://" + wav.getFullPathName());
        EXPECT_EQ (messages()[0].origin, ConversationManager::Message::Origin::program);

        // The hidden record keeps what came after the marker.
        ASSERT_TRUE (runUntil ([this] { return messages().getLast().content.startsWith ("audiomemory://"); }, 8000)) << split;
        auto record = JsonText::parse (messages().getLast().content.fromFirstOccurrenceOf ("audiomemory://", false, false));
        EXPECT_EQ (record["structured_memory"].toString(), "voice: none\nlyrics: (instrumental)") << split;
        EXPECT_EQ (record["filename"].toString(), "mix.wav");
        EXPECT_TRUE (record["measurements_block"].toString().startsWith ("MEASUREMENTS")) << split;
    }

    view->saveNow();
    // Even after saving, no stored JSON file may contain the marker text.
    for (auto& f : dir.path().findChildFiles (juce::File::findFiles, true, "*.json"))
        EXPECT_FALSE (f.loadFileAsString().contains ("TONEHAVEN_MEMORY")) << f.getFullPathName();
}

TEST_F (ChatTurnControllerTest, AMixStillBeingAnalysedAfterFiveSecondsIsSentAsUnmeasured)
{
    const auto wav = dir.file ("slow.wav");
    // 4800 samples at 48 kHz make 0.1 s of constant level.
    testaudio::writeWav (wav, testaudio::generate (2, 4800, [] (int, int) { return 0.1; }), 48000.0, testaudio::Encoding::pcm16);

    // An analysis that never finishes.
    Tonehaven::AsyncAudioAnalyzer::Job stuck;
    // done is never set, so the controller can only give up after its wait.
    stuck.done = std::make_shared<std::atomic<bool>> (false);
    stuck.cancel = std::make_shared<std::atomic<bool>> (false);
    stuck.result = std::make_shared<Tonehaven::AudioMeasurements>();

    service->script (chatPath, DevService::ScriptedReply::eventStream ({ delta ("Unmeasured answer.") }));
    clockMs += 5000;
    ChatTurnController::TurnInput c;
    c.conversationId = view->current;
    c.audioPath = wav.getFullPathName();
    c.audioJob = stuck;
    sendInput (c);

    // The send returned at once; the wait goes on in the scheduler's steps, nothing is sent yet.
    EXPECT_TRUE (controller->isBusy());
    // Waiting time is counted from the delays the scheduler ran, not from wall time. It must add
    // up to exactly analysisWaitMs before the first turn request appears. The 10 s cap stops the
    // loop if no request ever appears.
    int waitedMs = 0;
    while (turnRequests().empty() && waitedMs < 10000)
    {
        pump (5);
        for (int delay : scheduler.runQueued())
            waitedMs += delay;
    }
    EXPECT_EQ (waitedMs, ChatTurnController::analysisWaitMs);

    ASSERT_TRUE (waitIdle());
    const auto body = turnRequests().front();
    // When analysis has not finished, the measurements field carries this fixed notice instead of
    // numbers.
    EXPECT_EQ (body["audio_measurements"].toString(),
               "MEASUREMENTS: unavailable (DSP analysis still running or failed). Treat all numeric claims about loudness, "
               "peaks, frequencies, dynamics, and stereo image as not measured for this turn.\n");
    EXPECT_EQ (messages()[0].content, "audio://" + wav.getFullPathName());
    EXPECT_EQ (messages().getLast().content, "Unmeasured answer.");
}

TEST_F (ChatTurnControllerTest, AFailureAfterItsConversationWasDeletedStartsNoNewOne)
{
    processor->setApiKey ({});
    send ("hello");
    // The conversation is deleted while the refused turn's failure is still being handled. The
    // failure must not recreate the conversation or leave a retry chip.
    store->deleteConversation (view->current);
    ASSERT_TRUE (waitIdle());
    pump (50);
    EXPECT_TRUE (store->getAllConversations().empty());
    EXPECT_EQ (controller->getRetryChipIndex(), -1);
}
