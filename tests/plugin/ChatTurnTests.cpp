// One user turn through the processor, against the local service over loopback.
#include "base/JsonText.h"
#include "plugin/ChatTurnBuilder.h"
#include "plugin/PluginProcessor.h"
#include "service/LoopbackService.h"
#include "support/TempDir.h"

#include <juce_graphics/juce_graphics.h>

using namespace testsupport;

namespace
{
    // Chat turns, titles and summaries all post to chatPath. Web searches post to searchPath.
    constexpr const char* chatPath = "/api/chat";
    constexpr const char* searchPath = "/api/plugin/search";

    // Collects what one turn reports through its callbacks. finalCalls counts both completion and
    // error, so a turn that ends twice can be detected.
    struct TurnProbe
    {
        juce::StringArray chunks;
        juce::StringArray modes;
        bool completed = false;
        juce::String error;
        int finalCalls = 0;

        juce::String text() const { return chunks.joinIntoString (""); }
        bool finished() const     { return finalCalls > 0; }
    };

    class ChatTurn : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (service.isStarted());
            processor = std::make_unique<TonehavenAudioProcessor>();
            processor->setApiKey (DevService::defaultDevToken);
            processor->getTavilyClient()->setUserAccessToken (DevService::defaultDevToken);
        }

        void TearDown() override
        {
            processor.reset();
        }

        std::shared_ptr<TurnProbe> startTurn (const juce::String& text,
                                              const TonehavenAudioProcessor::History& history = {},
                                              const juce::StringArray& images = {},
                                              const juce::StringArray& audio = {},
                                              const juce::String& measurements = {},
                                              const juce::String& previousMode = {})
        {
            // Each callback holds the shared_ptr, so the probe stays alive even for callbacks that
            // arrive after the test has stopped waiting.
            auto probe = std::make_shared<TurnProbe>();
            processor->streamChatRequest (text, history, images, audio, false,
                                          [probe] (const juce::String& s) { probe->chunks.add (s); },
                                          [probe] { probe->completed = true; ++probe->finalCalls; },
                                          [probe] (const juce::String& e) { probe->error = e; ++probe->finalCalls; },
                                          measurements, previousMode,
                                          [probe] (const juce::String& m) { probe->modes.add (m); });
            return probe;
        }

        std::shared_ptr<TurnProbe> runTurn (const juce::String& text, const TonehavenAudioProcessor::History& history = {},
                                            const juce::StringArray& images = {}, const juce::StringArray& audio = {},
                                            const juce::String& measurements = {}, const juce::String& previousMode = {})
        {
            auto probe = startTurn (text, history, images, audio, measurements, previousMode);
            // The 50 ms pump after finishing gives a duplicate final callback time to show up
            // before finalCalls is checked against 1.
            EXPECT_TRUE (runUntil ([&] { return probe->finished(); }, 15000));
            pump (50);
            EXPECT_EQ (probe->finalCalls, 1);
            return probe;
        }

        juce::var chatBody (int index)
        {
            auto requests = service->getRequests (chatPath);
            // A negative index counts from the end, so -1 is the latest request. An index out of
            // range returns a void var rather than throwing.
            if (index < 0)
                index += (int) requests.size();
            if (index < 0 || index >= (int) requests.size())
                return {};
            return JsonText::parse (juce::String::fromUTF8 (requests[(size_t) index].body.data(), (int) requests[(size_t) index].body.size()));
        }

        static juce::StringArray keysOf (const juce::var& object)
        {
            juce::StringArray keys;
            // Property names come back in insertion order. Joining them checks both which keys the
            // body has and their order.
            if (auto* o = object.getDynamicObject())
                for (auto& p : o->getProperties())
                    keys.add (p.name.toString());
            return keys;
        }

        LoopbackService service;
        std::unique_ptr<TonehavenAudioProcessor> processor;
    };

    juce::String toolCallEvent (const juce::String& arguments)
    {
        // One streamed chunk holding a complete web_search call at index 0 with id call_1. The
        // arguments are JSON-quoted into a string, as the client expects them.
        return "{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_1\",\"type\":\"function\","
               "\"function\":{\"name\":\"web_search\",\"arguments\":" + JsonText::quoted (arguments) + "}}]}}]}";
    }

    // This closing chunk carries finish_reason "tool_calls", which makes the client run the search
    // and send a follow-up request.
    const char* const toolCallsFinished = "{\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}";
}

TEST_F (ChatTurn, TextTurnSendsSystemPromptHistoryAndTheSearchTool)
{
    TonehavenAudioProcessor::History history;
    history.add ({ "user", "Hi" });
    history.add ({ "assistant", "Hello!" });
    // The previous mode is sent as a request header. The modes callback then reports the mode the
    // service answered with.
    auto probe = runTurn ("How hot should my master be?", history, {}, {}, {}, "deep");
    EXPECT_TRUE (probe->completed) << probe->error;
    EXPECT_TRUE (probe->text().isNotEmpty());
    EXPECT_EQ (probe->modes, juce::StringArray ("local"));

    auto body = chatBody (0);
    // A text turn's body has exactly these keys in this order, with tools and no audio fields.
    EXPECT_EQ (keysOf (body).joinIntoString (","), "model,messages,max_completion_tokens,tools,stream,stream_options");
    EXPECT_EQ (body["model"].toString(), "gpt-4o-mini");
    EXPECT_EQ ((int) body["max_completion_tokens"], 5000);
    auto* messages = body["messages"].getArray();
    ASSERT_NE (messages, nullptr);
    // The four messages are the system prompt, the two history messages and the new question.
    ASSERT_EQ (messages->size(), 4);
    EXPECT_EQ ((*messages)[0]["role"].toString(), "system");
    EXPECT_EQ ((*messages)[0]["content"].toString(), ChatTurnBuilder::systemPrompt());
    EXPECT_EQ ((*messages)[1]["content"].toString(), "Hi");
    EXPECT_EQ ((*messages)[2]["role"].toString(), "assistant");
    EXPECT_EQ ((*messages)[3]["content"].toString(), "How hot should my master be?");
    EXPECT_EQ (body["tools"][0]["function"]["name"].toString(), "web_search");
    EXPECT_EQ (service->getRequests (chatPath)[0].headers["x-tonehaven-prev-mode"], "deep");

    // a mode carrying line breaks cannot smuggle in a header of its own
    runTurn ("again", {}, {}, {}, {}, "deep\r\nX-Injected: yes");
    auto headers = service->getRequests (chatPath).back().headers;
    // The CR and LF are stripped and the rest stays inside the one header value.
    EXPECT_EQ (headers["x-tonehaven-prev-mode"], "deepX-Injected: yes");
    EXPECT_FALSE (headers.containsKey ("X-Injected"));
}

TEST_F (ChatTurn, WavTurnUploadsTheMixAndReferencesItsStoragePath)
{
    TempDir dir;
    auto mix = dir.file ("Final Mix.WAV");
    // The bytes are not a real WAV. The upload sends the file's raw bytes, and the stored copy
    // must match them exactly.
    ASSERT_TRUE (mix.replaceWithText ("RIFF....WAVEfmt pretend audio bytes"));

    auto probe = runTurn ("What do you think of the low end?", {}, {}, { mix.getFullPathName() }, "MEASUREMENTS\nlufs=-9");
    EXPECT_TRUE (probe->completed) << probe->error;
    ASSERT_EQ (service->getStoredUploadCount(), 1);

    auto body = chatBody (0);
    // An audio turn's body uses another model and a larger token budget, adds measurements and
    // modalities, and has no tools.
    EXPECT_EQ (keysOf (body).joinIntoString (","), "model,messages,max_completion_tokens,audio_measurements,modalities,stream,stream_options");
    EXPECT_EQ (body["model"].toString(), "gpt-4o-audio-preview");
    EXPECT_EQ ((int) body["max_completion_tokens"], 8000);
    EXPECT_EQ (body["audio_measurements"].toString(), "MEASUREMENTS\nlufs=-9");
    EXPECT_EQ (body["modalities"][0].toString(), "text");

    auto* messages = body["messages"].getArray();
    ASSERT_NE (messages, nullptr);
    ASSERT_EQ (messages->size(), 1); // no system prompt with audio
    auto parts = (*messages)[0]["content"];
    EXPECT_EQ (parts[0]["type"].toString(), "text");
    EXPECT_EQ (parts[1]["type"].toString(), "input_audio");
    EXPECT_EQ (parts[1]["input_audio"]["format"].toString(), "wav");
    auto storagePath = parts[1]["input_audio"]["storage_path"].toString();
    // The pending marker has been replaced by the storage path the upload returned, and that path
    // resolves to the uploaded bytes.
    EXPECT_NE (storagePath, OpenAIClient::pendingAudioPlaceholder);
    auto stored = service->getStoredUpload (storagePath);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (*stored, mix.loadFileAsString().toStdString());
}

TEST_F (ChatTurn, AudioThatCannotBeSentIsReportedInsteadOfAnswered)
{
    TempDir dir;
    dir.file ("mix.aiff").replaceWithText ("FORM");
    struct Case { juce::String path; juce::String error; };
    const Case cases[] = {
        { dir.file ("mix.aiff").getFullPathName(), "Unsupported audio format: .aiff (only MP3 and WAV supported)" },
        { dir.file ("gone.wav").getFullPathName(), "Audio file does not exist" },
    };
    for (auto& c : cases)
    {
        // Each case ends in an error before any chunk and before anything reaches the chat path.
        auto probe = runTurn ("How is my mix?", {}, {}, { c.path });
        EXPECT_EQ (probe->error, c.error);
        EXPECT_TRUE (probe->chunks.isEmpty());
    }

    // Neither file exists, yet the error is about mixing images and audio, so that check comes
    // first and nothing is sent.
    auto both = runTurn ("both", {}, { dir.file ("a.png").getFullPathName() }, { dir.file ("b.wav").getFullPathName() });
    EXPECT_EQ (both->error, "Cannot attach images and audio files simultaneously. Please send them separately.");
    EXPECT_EQ (service->countRequests (chatPath), 0);
}

TEST_F (ChatTurn, ImagesAreCappedAtFourAndFlattenedOntoWhite)
{
    TempDir dir;
    juce::StringArray paths;
    for (int i = 0; i < 5; ++i)
    {
        // Only the first image is large, 4000x1000. The other four are 64x64. Five paths are
        // given, but only four images are sent.
        juce::Image image (juce::Image::ARGB, i == 0 ? 4000 : 64, i == 0 ? 1000 : 64, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::blue);
        g.fillRect (0, 0, image.getWidth() / 2, image.getHeight());
        auto file = dir.file ("image" + juce::String (i) + ".png");
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        paths.add (file.getFullPathName());
    }

    auto probe = runTurn ("What is on these screenshots?", {}, paths);
    EXPECT_TRUE (probe->completed) << probe->error;

    // Message 0 is the system prompt, so the user's parts are in message 1.
    auto parts = chatBody (0)["messages"][1]["content"];
    ASSERT_TRUE (parts.isArray());
    ASSERT_EQ (parts.size(), 5); // the text and four images
    EXPECT_EQ (parts[0]["text"].toString(), "What is on these screenshots?");
    auto url = parts[1]["image_url"]["url"].toString();
    EXPECT_EQ (parts[1]["image_url"]["detail"].toString(), "low");
    ASSERT_TRUE (url.startsWith ("data:image/jpeg;base64,"));

    juce::MemoryOutputStream jpeg;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (jpeg, url.fromFirstOccurrenceOf ("base64,", false, false)));
    auto sent = juce::ImageFileFormat::loadFrom (jpeg.getData(), jpeg.getDataSize());
    EXPECT_EQ (sent.getWidth(), 1024);
    EXPECT_EQ (sent.getHeight(), 256);
    // x=1000 of the scaled first image lies in its transparent right half, which must come out
    // bright after flattening onto white.
    EXPECT_GT (sent.getPixelAt (1000, 100).getBrightness(), 0.95f);
}

TEST_F (ChatTurn, WebSearchRoundFeedsTheResultsBackOnce)
{
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ toolCallEvent ("{\"query\":\"new plate reverbs\"}"), toolCallsFinished }));
    DevService::ScriptedReply results;
    // The third result's 250-character content shows how long snippets are cut when the results
    // are fed back.
    results.body = R"({"query":"new plate reverbs","answer":null,"results":[)"
                   R"({"title":"A","url":"https://a.example","content":"alpha","score":0.9},)"
                   R"({"title":"B","url":"https://b.example","content":"beta","score":0.8},)"
                   R"({"title":"C","url":"https://c.example","content":")" + std::string (250, 'x') + R"(","score":0.7}]})";
    service->script (searchPath, results);

    auto probe = runTurn ("What plate reverbs came out recently?");
    EXPECT_TRUE (probe->completed) << probe->error;
    ASSERT_FALSE (probe->chunks.isEmpty());
    // The first chunk shown is a status line, sent before any answer text.
    EXPECT_EQ (probe->chunks[0], "Searching the web...\n\n");

    ASSERT_EQ (service->countRequests (searchPath), 1);
    auto search = JsonText::parse (juce::String (service->getRequests (searchPath)[0].body));
    // The search request asks for five results with a basic answer and passes the model's query
    // through unchanged.
    EXPECT_EQ ((int) search["max_results"], 5);
    EXPECT_EQ (search["include_answer"].toString(), "basic");
    EXPECT_EQ (search["query"].toString(), "new plate reverbs");

    ASSERT_EQ (service->countRequests (chatPath), 2);
    auto followUp = chatBody (1);
    // The follow-up has no tools, so a turn runs at most one search round.
    EXPECT_FALSE (followUp.hasProperty ("tools"));
    auto* messages = followUp["messages"].getArray();
    ASSERT_NE (messages, nullptr);
    auto assistant = (*messages)[messages->size() - 2];
    auto tool = (*messages)[messages->size() - 1];
    // The assistant message repeats the tool call with null content. The tool message carries the
    // formatted results. Each snippet ends in "...", and the 250-character one is cut to 200.
    EXPECT_EQ (JsonText::toString (assistant, true),
               R"({"role": "assistant", "content": null, "tool_calls": [{"id": "call_1", "type": "function", "function": {"name": "web_search", "arguments": "{\"query\":\"new plate reverbs\"}"}}]})");
    EXPECT_EQ (keysOf (tool).joinIntoString (","), "role,tool_call_id,content");
    EXPECT_EQ (tool["tool_call_id"].toString(), "call_1");
    EXPECT_EQ (tool["content"].toString(),
               "Web search results for: new plate reverbs\n\nSources:\n"
               "- A (https://a.example)\n  alpha...\n\n"
               "- B (https://b.example)\n  beta...\n\n"
               "- C (https://c.example)\n  " + juce::String::repeatedString ("x", 200) + "...\n\n");
}

TEST_F (ChatTurn, SearchProblemsEndTheTurnWithAReason)
{
    // An empty query fails the turn before any search request, and nothing is streamed.
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ toolCallEvent ("{\"query\":\"\"}"), toolCallsFinished }));
    auto empty = runTurn ("latest news?");
    EXPECT_EQ (empty->error, "Web search failed: no query provided");
    EXPECT_TRUE (empty->chunks.isEmpty());
    EXPECT_EQ (service->countRequests (searchPath), 0);

    // A 429 from search does not fail the turn. The failure text is fed back as the tool result
    // and the turn completes.
    service->script (searchPath, DevService::ScriptedReply::withStatus (429));
    service->script (chatPath, DevService::ScriptedReply::eventStream ({ toolCallEvent ("{\"query\":\"q\"}"), toolCallsFinished }));
    auto limited = runTurn ("latest news?");
    EXPECT_TRUE (limited->completed) << limited->error;
    auto tool = chatBody (-1)["messages"];
    EXPECT_EQ (tool[tool.size() - 1]["content"].toString(), "Web search failed: Web search rate-limited. Please retry in a moment.");
}

TEST_F (ChatTurn, LocalServiceLooksUpCurrentQuestionsOnItsOwn)
{
    // Without any script, the local service decides to search for this question itself, and the
    // answer draws on the results.
    auto probe = runTurn ("What are the latest loudness targets for streaming in 2026?");
    EXPECT_TRUE (probe->completed) << probe->error;
    EXPECT_EQ (probe->chunks[0], "Searching the web...\n\n");
    EXPECT_EQ (service->countRequests (searchPath), 1);
    EXPECT_TRUE (probe->text().contains ("LUFS"));
}

TEST_F (ChatTurn, NewTurnSilencesTheOldOneAndClosesItsConnection)
{
    juce::StringArray slow;
    // One hundred chunks keep the first turn streaming long after the second turn starts.
    for (int i = 0; i < 100; ++i)
        slow.add ("{\"choices\":[{\"delta\":{\"content\":\"old " + juce::String (i) + " \"}}]}");
    service->script (chatPath, DevService::ScriptedReply::eventStream (slow, true, 50));

    auto first = startTurn ("first question");
    ASSERT_TRUE (runUntil ([&] { return first->chunks.size() > 0; }, 10000));

    auto second = runTurn ("second question");
    EXPECT_TRUE (second->completed) << second->error;
    const auto chunksAtSwitch = first->chunks.size();
    pump (400);

    // Once the second turn began, the first gets no more chunks and no final callback. The service
    // also counts its stream as abandoned.
    EXPECT_EQ (first->chunks.size(), chunksAtSwitch);
    EXPECT_EQ (first->finalCalls, 0);
    EXPECT_FALSE (second->text().contains ("old "));
    EXPECT_TRUE (runUntil ([&] { return service->getAbandonedStreamCount() > 0; }, 5000));
}

TEST_F (ChatTurn, TitlesSummariesAndOneShotQuestions)
{
    juce::String title = "unset", imageSummary = "unset", audioSummary = "unset", reply;
    processor->generateTitleAsync ("how do I glue a mix bus together", [&] (const juce::String& t) { title = t; });
    processor->generateImageMemorySummaryAsync ("what is this", "A compressor GUI.", "abc123", [&] (const juce::String& s) { imageSummary = s; });
    ASSERT_TRUE (runUntil ([&] { return title != "unset" && imageSummary != "unset"; }, 10000));
    EXPECT_EQ (title, "How Do I Glue A"); // the local service keeps five words
    EXPECT_TRUE (imageSummary.startsWith ("- An image"));

    processor->generateAudioMemorySummaryAsync ("how is it", "Warm and wide.", "ffee", "MEASUREMENTS", [&] (const juce::String& s) { audioSummary = s; });
    processor->sendChatRequestAsync ("one quick question", [&] (const juce::String& r) { reply = r; });
    ASSERT_TRUE (runUntil ([&] { return audioSummary != "unset" && reply.isNotEmpty(); }, 10000));

    auto requests = service->getRequests (chatPath);
    // There are four requests on the one path. They are told apart by their internal header, and
    // the one-shot question goes under whatever that header holds for it.
    ASSERT_EQ (requests.size(), 4u);
    std::map<juce::String, juce::var> byHeader;
    for (auto& r : requests)
        byHeader[r.headers["X-Tonehaven-Internal"]] = JsonText::parse (juce::String::fromUTF8 (r.body.data(), (int) r.body.size()));

    auto audio = byHeader["audio_memory_summary"];
    EXPECT_EQ ((int) audio["max_completion_tokens"], 500);
    EXPECT_EQ (audio["messages"][0]["content"].toString(), ChatTurnBuilder::audioMemorySystemPrompt());
    // The audio summary's user message lists the hash, the measurements, the prompt and the answer
    // in this layout.
    EXPECT_EQ (audio["messages"][1]["content"].toString(),
               "AudioHash: ffee\n\nMEASUREMENTS (already authoritative; do not restate numbers):\nMEASUREMENTS\n"
               "\nUserPrompt: how is it\n\nAssistantResponse:\nWarm and wide.");
    auto image = byHeader["image_memory_summary"];
    EXPECT_EQ ((int) image["max_completion_tokens"], 350);
    EXPECT_EQ (image["messages"][1]["content"].toString(), "ImageHash: abc123\nUserPrompt: what is this\n\nAssistantResponse:\nA compressor GUI.");
}

TEST_F (ChatTurn, WithoutCredentialsNothingIsSent)
{
    // A key this short counts as not signed in. The title comes back empty, the one-shot reply is
    // the sign-in error, and no request is sent.
    processor->setApiKey ("short");
    auto probe = runTurn ("hello");
    EXPECT_EQ (probe->error, TonehavenAudioProcessor::notSignedInError);

    juce::String title = "unset", reply;
    processor->generateTitleAsync ("hello", [&] (const juce::String& t) { title = t; });
    processor->sendChatRequestAsync ("hello", [&] (const juce::String& r) { reply = r; });
    ASSERT_TRUE (runUntil ([&] { return title != "unset" && reply.isNotEmpty(); }, 5000));
    EXPECT_EQ (title, "");
    EXPECT_EQ (reply, TonehavenAudioProcessor::notSignedInError);
    EXPECT_EQ (service->countRequests (chatPath), 0);
}
