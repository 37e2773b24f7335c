// The chat belongs to the instance, not to its window: answers and Listen go on while the window
// is closed, a window opened later shows them as they are, and instances in one process show each
// other's answers.
#include "UiTestSupport.h"

#include "plugin/chat/ChatSession.h"
#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"
#include "store/StoreTestSupport.h"
#include "support/HostPlayback.h"
#include "support/MessageLoop.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/listen/ListenButton.h"
#include "ui/listen/ListenController.h"


using namespace testsupport;

namespace
{
    // Every scripted answer has thirty words, so the whole text is known in advance.
    constexpr const char* chatPath = "/api/chat";
    constexpr int words = 30;

    // Builds "word0 word1 … word29" with no trailing space. That is the same text the deltas in
    // ask add up to, since every delta but the last ends in a space.
    juce::String wholeAnswer()
    {
        juce::String text;
        for (int i = 0; i < words; ++i)
            text << "word" << i << (i + 1 < words ? " " : "");
        return text;
    }

    class WindowLifetime : public uitest::EditorTest
    {
    protected:
        /** Scripts an answer of thirty words, one every 40 ms, and asks from the window. */
        juce::String ask (TonehavenAudioProcessorEditor& e, const juce::String& question)
        {
            juce::StringArray events;
            for (int i = 0; i < words; ++i)
                events.add ("{\"choices\":[{\"delta\":{\"content\":\"word" + juce::String (i) + (i + 1 < words ? " " : "") + "\"}}]}");
            (*service)->script (chatPath, DevService::ScriptedReply::eventStream (events, true, 40));
            // A conversation that already has messages is replaced by a new one. Each ask then
            // starts empty, so the shown text holds exactly one question and one answer even when
            // a test asks twice on one processor.
            e.switchToConversation (e.getConversationManager().getCurrentConversationId());
            if (! e.getConversationManager().getMessageHistory (e.getConversationManager().getCurrentConversationId()).isEmpty())
                e.createNewConversation();
            e.getMessageInput().setText (question, true);
            e.sendMessage();
            EXPECT_TRUE (e.isGeneratingResponse());
            return e.getConversationManager().getCurrentConversationId();
        }

        bool waitUntilAnswered (int timeoutMs = 10000)
        {
            // Waits on the processor's chat session rather than on a window, so it works while no
            // editor is open; thirty words at 40 ms each take about 1.2 s.
            return runUntil ([this] { return ! processor->getChatSession().getTurns().isBusy(); }, timeoutMs);
        }

        /** The messages the window's chat view shows, a line each. */
        static juce::String shown (TonehavenAudioProcessorEditor& e)
        {
            juce::StringArray out;
            // Each line is the role prefix followed by the text, and the lines are joined with
            // newlines for comparison with the expected transcript.
            for (auto& m : e.getChatView().getMessages())
                out.add (juce::String (m.isUser ? "user: " : "assistant: ") + m.text);
            return out.joinIntoString ("\n");
        }
    };
}

TEST_F (WindowLifetime, AnAnswerGoesOnWhileTheWindowIsClosedAndIsWholeWhenItReopens)
{
    struct Case { const char* name; bool reopenWhileStreaming; };
    // Both cases share one processor. The first case reopens the window after the answer has
    // ended, and the second reopens it while the answer still streams.
    for (auto c : { Case { "reopened after the answer ended", false }, Case { "reopened while it still streams", true } })
    {
        SCOPED_TRACE (c.name);
        auto& e = open();
        const auto id = ask (e, "why is my kick muddy");
        // Waiting for word2 makes sure the stream has started and is partly shown before the
        // window closes.
        ASSERT_TRUE (runUntil ([&] { return e.getChatView().getMessages().size() == 2
                                            && e.getChatView().getMessages()[1].text.contains ("word2"); }, 5000));
        close();
        pump (200);
        // After 200 ms of pumping, the answer, which needs about 1.2 s, must still be running with
        // no window open.
        ASSERT_TRUE (processor->getChatSession().getTurns().isBusy()) << "the answer goes on without the window";

        if (! c.reopenWhileStreaming)
        {
            ASSERT_TRUE (waitUntilAnswered());
        }
        auto& reopened = open();
        EXPECT_EQ (reopened.getConversationManager().getCurrentConversationId(), id);
        ASSERT_TRUE (waitUntilAnswered());
        pump (100);

        const auto expected = "user: why is my kick muddy\nassistant: " + wholeAnswer();
        EXPECT_EQ (shown (reopened), expected);
        EXPECT_FALSE (reopened.isGeneratingResponse());
        EXPECT_EQ (storetest::messagesOnDisk (id), expected);
        // Closing the window and clearing the service's requests leave the next case with no
        // window and an empty record.
        close();
        (*service)->clearRequests();
    }
}

TEST_F (WindowLifetime, AnAnswerWhoseWindowNeverReopensIsSavedWhole)
{
    auto& e = open();
    const auto id = ask (e, "is the snare too bright");
    // Two shown messages mean the question was sent and the answer had begun before the window
    // closed.
    ASSERT_TRUE (runUntil ([&] { return e.getChatView().getMessages().size() == 2; }, 5000));
    close();
    ASSERT_TRUE (waitUntilAnswered());
    // Saved by the store itself, with no window to do it and the instance still there.
    const auto expected = "user: is the snare too bright\nassistant: " + wholeAnswer();
    EXPECT_EQ (storetest::messagesOnDisk (id), expected);
}

TEST_F (WindowLifetime, AnotherInstancesWindowOnTheSameConversationShowsTheAnswer)
{
    auto& answering = open();
    const auto id = answering.getConversationManager().getCurrentConversationId();

    // A second processor in the same process, whose own editor is switched to the first instance's
    // conversation before the question is asked.
    TonehavenAudioProcessor other;
    other.setApiKey (DevService::defaultDevToken);
    TonehavenAudioProcessorEditor watching (other);
    watching.switchToConversation (id);

    ask (answering, "where does the bass sit");
    ASSERT_TRUE (waitUntilAnswered());
    pump (100);

    const auto expected = "user: where does the bass sit\nassistant: " + wholeAnswer();
    EXPECT_EQ (shown (answering), expected);
    EXPECT_EQ (shown (watching), expected);
    // Two instances showing the answer must still leave each message on disk only once.
    EXPECT_EQ (storetest::messagesOnDisk (id), expected) << "each message once on disk";
    // The watcher's window keeps its own conversation when the other instance starts a new one.
    answering.createNewConversation();
    EXPECT_EQ (watching.getChatSession().getCurrentConversationId(), id);
}

TEST_F (WindowLifetime, TwoWindowsOfOneInstanceShowTheSameChat)
{
    auto& first = open();
    // A second editor on the same processor, built before the question is asked, must show the
    // running answer and then the same transcript as the first editor.
    TonehavenAudioProcessorEditor second (*processor);
    ask (first, "is the hi hat too loud");
    EXPECT_TRUE (second.isGeneratingResponse()) << "the second window shows the running answer";
    ASSERT_TRUE (waitUntilAnswered());
    pump (100);

    EXPECT_EQ (shown (second), shown (first));
    EXPECT_EQ (shown (first), "user: is the hi hat too loud\nassistant: " + wholeAnswer());
    EXPECT_FALSE (second.isGeneratingResponse());
}

TEST_F (WindowLifetime, ListenGoesOnWhileTheWindowIsClosedAndItsRecordingIsExact)
{
    // Consent is granted and the processor is prepared at 48 kHz with 512-sample blocks before
    // Listen is clicked.
    AudioConsent::grant (PlatformPaths::consentFile(), juce::Time::currentTimeMillis());
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    auto& e = open();
    e.switchToConversation (e.getConversationManager().getCurrentConversationId());
    e.getListenButton().triggerClick();
    pump (20);
    ASSERT_TRUE (e.getListen().isListening());
    close();

    // Ten seconds of noise in blocks of the sizes hosts use, with no window open.
    const auto played = noise (480000, 5, 0.6f);
    ASSERT_TRUE (playInHostBlocks (*processor, played));

    auto& reopened = open();
    auto& listen = reopened.getListen();
    ASSERT_TRUE (listen.isListening()) << "the capture went on";
    EXPECT_TRUE (reopened.getListenButton().isListening());
    EXPECT_TRUE (listen.getChip().isVisible());
    listen.tick();
    // At 48000 Hz the 480000 samples last 10 s, which the chip shows as "Listening 0:10" after one
    // tick.
    EXPECT_EQ (listen.getChip().getStatusText(), "Listening 0:10");

    // Clicking again stops the capture. The recording shows up as the one live chip, and its WAV
    // must hold exactly the samples played.
    reopened.getListenButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return uitest::liveChips (reopened).size() == 1; }, 10000));
    const auto file = uitest::liveChips (reopened)[0]->file;

    EXPECT_TRUE (wavHoldsExactly (file, played));
}
