// A long session as a DAW runs one: many plug-in windows whose answers are still streaming when
// the host closes them, the processor sometimes staying a while longer. Nothing may crash or hang,
// and the service sees every question.
#include "UiTestSupport.h"

#include "support/MessageLoop.h"
#include "ui/input/ChatInputEditor.h"

#include <algorithm>
#include <string>

using namespace testsupport;

namespace
{
    class SessionStress : public uitest::EditorTest {};

    juce::String delta (int i)
    {
        return "{\"choices\":[{\"delta\":{\"content\":\"word" + juce::String (i) + " \"}}]}";
    }
}

TEST_F (SessionStress, FiftyWindowsCloseWhileTheirAnswersStream)
{
    close();
    juce::StringArray events;
    for (int i = 0; i < 40; ++i)
        events.add (delta (i));
    const int instances = 50;
    for (int i = 0; i < instances; ++i)
        (*service)->script ("/api/chat", DevService::ScriptedReply::eventStream (events, true, 25));

    juce::Random random (9);
    for (int i = 0; i < instances; ++i)
    {
        auto p = std::make_unique<TonehavenAudioProcessor>();
        p->setApiKey (DevService::defaultDevToken);
        auto e = std::make_unique<TonehavenAudioProcessorEditor> (*p);
        e->switchToConversation (e->getConversationManager().getCurrentConversationId());
        e->getMessageInput().setText ("Is the low end muddy? " + juce::String (i), true);
        e->sendMessage();
        ASSERT_TRUE (e->isGeneratingResponse()) << i;
        pump (random.nextInt (120));

        // The window goes first, as hosts close it; now and then the processor stays a while
        // longer with its answer still arriving.
        e.reset();
        if (i % 3 == 0)
            pump (random.nextInt (60));
        p.reset();
    }
    pump (300);
    const auto requests = (*service)->getRequests ("/api/chat");
    for (int i = 0; i < instances; ++i)
    {
        const auto question = "Is the low end muddy? " + std::to_string (i) + "\"";
        EXPECT_TRUE (std::any_of (requests.begin(), requests.end(), [&] (const auto& r) { return r.body.find (question) != std::string::npos; }))
            << "question " << i;
    }
}
