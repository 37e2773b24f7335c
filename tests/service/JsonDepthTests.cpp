// Text nested deeper than any real answer, file or request must be refused like any other
// malformed JSON: JUCE's parser would recurse until the reading thread's stack ran out.
#include "base/JsonText.h"
#include "service/HttpConnection.h"
#include "service/LoopbackService.h"
#include "store/ConversationManager.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace
{
    juce::String nested (int levels, const juce::String& inner = "1")
    {
        return juce::String::repeatedString ("[", levels) + inner + juce::String::repeatedString ("]", levels);
    }
}

TEST (JsonDepth, DeepTextIsMalformedAndTheLimitIsExact)
{
    struct Case { juce::String text; bool parses; };
    const Case cases[] = {
        { nested (JsonText::maxNestingDepth), true },
        { nested (JsonText::maxNestingDepth + 1), false },
        { nested (100000), false },
        { "{\"a\": " + nested (300) + "}", false },
        // Brackets inside strings do not count, escaped quotes included.
        { "{\"text\": \"" + juce::String::repeatedString ("[{", 5000) + "\\\" [[[\"}", true },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        const auto parsed = JsonText::parse (c.text, &error);
        EXPECT_EQ (! parsed.isVoid(), c.parses) << c.text.substring (0, 40);
        if (! c.parses)
        {
            EXPECT_TRUE (error.contains ("nested")) << error;
        }
    }
}

TEST (JsonDepth, DeepStoredFilesAreSetAsideAndTheRestLoads)
{
    TempDir dir;
    ConversationManager writer;
    const auto good = writer.createConversation ("Kept");
    writer.addMessage (good, "user", "hello");
    const auto bad = writer.createConversation ("Damaged");
    writer.addMessage (bad, "user", "hello");
    ASSERT_TRUE (writer.saveToStore (dir.path()));

    // A message file nested 100,000 deep: opening its conversation sets it aside.
    ConversationManager::messageFileFor (dir.path(), bad).replaceWithText ("{\"messages\": " + nested (100000) + "}");
    {
        ConversationManager reader;
        reader.loadFromStore (dir.path(), {});
        EXPECT_EQ (reader.getMessageHistory (good).size(), 1);
        EXPECT_TRUE (reader.getMessageHistory (bad).isEmpty());
    }
    EXPECT_EQ (dir.path().findChildFiles (juce::File::findFiles, false, "*.corrupt-*").size(), 1);

    // An index nested as deep: set aside, and the conversations are found from their files.
    dir.file ("index.json").replaceWithText (nested (100000, "{}"));
    ConversationManager reader;
    reader.loadFromStore (dir.path(), {});
    EXPECT_NE (reader.findConversationById (good), nullptr);
    EXPECT_EQ (dir.path().findChildFiles (juce::File::findFiles, false, "index.json.corrupt-*").size(), 1);
}

class JsonDepthOnTheWire : public ChatClientTest {};

TEST_F (JsonDepthOnTheWire, ADeepStreamEventIsSkippedAndTheAnswerGoesOn)
{
    service->script ("/api/chat", DevService::ScriptedReply::eventStream (
        { "{\"choices\":[{\"delta\":{\"content\":\"Before \"}}]}", nested (60000),
          "{\"choices\":[{\"delta\":{\"content\":\"after.\"}}]}" }));
    auto probe = startStream (*client, userRequest ("hi"));
    ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 10000));
    EXPECT_TRUE (probe->completed) << probe->error;
    EXPECT_EQ (probe->text, "Before after.");
}

TEST_F (JsonDepthOnTheWire, ADeepRequestBodyDoesNotTakeTheLocalServiceDown)
{
    HttpConnection::Options options;
    options.headers = "Authorization: Bearer " + juce::String (DevService::defaultDevToken) + "\r\nContent-Type: application/json\r\n";
    const auto body = "{\"messages\": " + nested (60000) + "}";
    options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    HttpConnection deep (service->getOrigin() + "/api/chat", std::move (options));
    ASSERT_TRUE (deep.connect());
    EXPECT_EQ (deep.getStatusCode(), 400);

    // Still serving.
    auto probe = startStream (*client, userRequest ("still there?"));
    ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 10000));
    EXPECT_TRUE (probe->completed) << probe->error;
}
