// The fixed texts the model receives and the token limit of each kind of request, read from the
// bodies the processor really sends and compared with fixture files kept apart from the code.
#include "base/JsonText.h"
#include "plugin/PluginProcessor.h"
#include "service/LoopbackService.h"
#include "support/TempDir.h"

#include <map>

using namespace testsupport;

namespace
{
    /** A fixture's text; the one line feed an editor leaves at the end is not part of it. */
    juce::String fixture (const char* name)
    {
        // Exactly one trailing line feed is dropped. A text that ends in two line feeds keeps one.
        const auto file = juce::File (TONEHAVEN_TEST_FIXTURES_DIR).getChildFile ("prompts").getChildFile (name);
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
        auto text = file.loadFileAsString();
        return text.endsWithChar ('\n') ? text.dropLastCharacters (1) : text;
    }

    juce::var bodyOf (const DevService::RecordedRequest& r)
    {
        // The request body is decoded as UTF-8 and then parsed as JSON.
        return JsonText::parse (juce::String::fromUTF8 (r.body.data(), (int) r.body.size()));
    }
}

TEST (PromptFixtures, EachRequestKindCarriesItsTextAndTokenLimit)
{
    LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    auto processor = std::make_unique<TonehavenAudioProcessor>();
    processor->setApiKey (DevService::defaultDevToken);

    TempDir dir;
    auto mix = dir.file ("mix.wav");
    // The file is not real audio; it only has to exist so that its path can be attached to a turn.
    ASSERT_TRUE (mix.replaceWithText ("RIFF....WAVEfmt pretend audio bytes"));

    // One request of each kind, one after the other, so that none cancels another.
    auto turn = [&] (const juce::StringArray& audio)
    {
        // Both the completion callback and the error callback end the wait, so a failed request
        // does not stall the test for the full 15 s.
        bool done = false;
        processor->streamChatRequest ("How loud?", {}, {}, audio, false, [] (const juce::String&) {},
                                      [&] { done = true; }, [&] (const juce::String&) { done = true; }, {}, {}, {});
        ASSERT_TRUE (runUntil ([&] { return done; }, 15000));
    };
    // The result is taken by reference, so the poll sees the callback's write. "unset" marks a
    // result that has not arrived yet.
    auto wait = [] (const juce::String& result) { ASSERT_TRUE (runUntil ([&] { return result != "unset"; }, 10000)); };

    turn ({});
    turn ({ mix.getFullPathName() });
    juce::String title = "unset", image = "unset", audio = "unset", reply = "unset";
    processor->generateTitleAsync ("glue the mix bus", [&] (const juce::String& s) { title = s; });
    wait (title);
    processor->generateImageMemorySummaryAsync ("what is this", "A compressor.", "abc", [&] (const juce::String& s) { image = s; });
    wait (image);
    processor->generateAudioMemorySummaryAsync ("how is it", "Warm.", "ffee", "M", [&] (const juce::String& s) { audio = s; });
    wait (audio);
    processor->sendChatRequestAsync ("one quick question", [&] (const juce::String& s) { reply = s; });
    wait (reply);

    const auto requests = service->getRequests ("/api/chat");
    // Exactly six chat requests must arrive, in the order sent, so that request i matches
    // cases[i].
    ASSERT_EQ (requests.size(), 6u);

    struct Case { const char* kind; const char* systemFixture; int maxTokens; };
    const Case cases[] = {
        { "turn without audio", "system-prompt.txt", 5000 },
        { "turn with audio", nullptr, 8000 },
        { "conversation title", "title-prompt.txt", 20 },
        { "image memory summary", "image-memory-prompt.txt", 350 },
        { "audio memory summary", "audio-memory-prompt.txt", 500 },
        { "one-shot question", "one-shot-prompt.txt", 5000 },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.kind);
        const auto body = bodyOf (requests[i]);
        EXPECT_EQ ((int) body["max_completion_tokens"], c.maxTokens);
        const auto first = body["messages"][0];
        // A turn with audio carries no fixed system text, so its first message is the user's.
        if (c.systemFixture != nullptr)
        {
            EXPECT_EQ (first["role"].toString(), "system");
            EXPECT_EQ (first["content"].toString(), fixture (c.systemFixture));
        }
        else
        {
            EXPECT_EQ (first["role"].toString(), "user");
        }
    }

    // Only the turn without audio offers the web_search tool; the turn with audio sends no tools
    // at all.
    const auto tool = bodyOf (requests[0])["tools"][0]["function"];
    EXPECT_EQ (tool["name"].toString(), "web_search");
    EXPECT_EQ (tool["description"].toString(), fixture ("web-search-tool-description.txt"));
    EXPECT_EQ (tool["parameters"]["properties"]["query"]["description"].toString(), "The search query to look up on the web");
    EXPECT_FALSE (bodyOf (requests[1]).hasProperty ("tools"));

    // The processor is deleted while the loopback service and the temporary folder still exist.
    processor.reset();
}
