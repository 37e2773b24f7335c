/*
 * Runs the chat command-line tool as a child process against a loopback service, then checks its
 * exit code, its printed output and what reached the service. Each test starts its own
 * LoopbackService and passes its origin with --service. It either relies on the service's default
 * answer or scripts a /api/chat reply first. The cases are tables of arguments, expected exit code
 * and an expected output substring. Exit code 2 is used for misused flags and 1 for run-time
 * failures. Checks of the recorded requests after a batch of failing cases show these stop before
 * anything is sent.
 */
#include "analysis/TestAudio.h"
#include "base/JsonText.h"
#include "service/LoopbackService.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

// The command-line front end as a real process against the local service.
TEST (ChatTool, PrintsTheStreamedAnswerAndReportsFailures)
{
    testsupport::LoopbackService service;
    ASSERT_TRUE (service.isStarted());

    // Cases with scriptedWithoutAuthor set script their own reply before the run; the others get
    // the service's unscripted answer. The expected text only has to appear somewhere in the
    // output.
    struct Case { juce::String key; juce::uint32 exitCode; juce::String expected; bool scriptedWithoutAuthor; };
    const Case cases[] = {
        // The answer, then who wrote it, as the service's header says.
        { DevService::defaultDevToken, 0, "**Reverb:**", false },
        { DevService::defaultDevToken, 0, juce::String::fromUTF8 ("\n\xe2\x80\x94 answered by the local advisor\n"), false },
        { "", 1, "Error: You are not signed in. Please sign in to Tonehaven to continue.", false },
        // A service that does not say gets no note.
        { DevService::defaultDevToken, 0, "Keep the reverb narrower than the dry mix.\n", true },
    };

    for (auto& c : cases)
    {
        // The command is rebuilt for each case; the flag is left out entirely when the key is
        // empty, which yields the sign-in error with exit code 1.
        juce::StringArray command { TONEHAVEN_CHAT_TOOL, "--service", service->getOrigin() };
        if (c.key.isNotEmpty())
            command.addArray ({ "--api-key", c.key });
        command.add ("How wide should my reverb be?");

        if (c.scriptedWithoutAuthor)
            service->script ("/api/chat", DevService::ScriptedReply::eventStream (
                { R"({"choices":[{"index":0,"delta":{"content":"Keep the reverb narrower than the dry mix."}}]})" }));

        juce::ChildProcess child;
        ASSERT_TRUE (child.start (command));
        // All output is captured before waiting, so the assertions below can print it when they
        // fail.
        auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        EXPECT_EQ (child.getExitCode(), c.exitCode) << output;
        EXPECT_TRUE (output.contains (c.expected)) << output;
        // The scripted reply carries no author header, so no attribution note may be printed.
        if (c.scriptedWithoutAuthor)
            EXPECT_FALSE (output.contains ("answered by")) << output;
    }
}

namespace
{
    // Returns the exit code and the combined output of one run of the tool.
    testsupport::ProcessRun runTool (const juce::StringArray& arguments)
    {
        return testsupport::runProgram (TONEHAVEN_CHAT_TOOL, arguments);
    }
}

TEST (ChatTool, ArgumentsAreUtf8AndMistakesAreUsageErrors)
{
    testsupport::LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    // The question is built from raw UTF-8 bytes; the check below decodes the request body as
    // UTF-8 and requires it to contain the question intact.
    const auto question = juce::String::fromUTF8 ("\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x9b\xef\xb8\x8f");

    auto run = runTool ({ "--service", service->getOrigin(), "--api-key", DevService::defaultDevToken, question });
    EXPECT_EQ (run.exitCode, 0u) << run.output;
    auto requests = service->getRequests ("/api/chat");
    ASSERT_FALSE (requests.empty());
    EXPECT_TRUE (juce::String::fromUTF8 (requests.front().body.data(), (int) requests.front().body.size()).contains (question));

    struct Case { juce::StringArray args; juce::uint32 exitCode; const char* expected; };
    const Case cases[] = {
        { { "--help" }, 0, "usage: tonehaven-chat" },
        { { "-h" }, 0, "usage: tonehaven-chat" },
        { { "--version" }, 0, "tonehaven-chat 1.0.0" },
        { { "-x", "question" }, 2, "unknown option -x" },
        { { "--image", "/nonexistent/picture.png", "what is this?" }, 1, "cannot read the image /nonexistent/picture.png" },
        // plain http that is not plainly this computer (127.0.0.1 written as one number)
        { { "--service", "http://2130706433:" + juce::String (service->getPort()), "question" }, 1, "Refusing to contact http://2130706433" },
    };
    // Requests are cleared so the final emptiness check sees only the failing cases.
    service->clearRequests();
    for (const auto& c : cases)
    {
        juce::StringArray args { "--service", service->getOrigin(), "--api-key", DevService::defaultDevToken };
        args.addArray (c.args);
        const auto r = runTool (args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << r.output;
        EXPECT_TRUE (r.output.contains (c.expected)) << r.output;
    }
    EXPECT_TRUE (service->getRequests ("/api/chat").empty()) << "nothing is sent for a usage error, a missing file or an address in clear text";
}

TEST (ChatTool, ACutAnswerEndsItsLineBeforeTheError)
{
    testsupport::LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    // Passing false leaves the stream unfinished. The same cut reply is queued twice, so a second
    // request to the path also meets one.
    service->script ("/api/chat", DevService::ScriptedReply::eventStream ({ "{\"choices\":[{\"delta\":{\"content\":\"Half an answer\"}}]}" }, false));
    service->script ("/api/chat", DevService::ScriptedReply::eventStream ({ "{\"choices\":[{\"delta\":{\"content\":\"Half an answer\"}}]}" }, false));
    const auto r = runTool ({ "--service", service->getOrigin(), "--api-key", DevService::defaultDevToken, "go" });
    EXPECT_EQ (r.exitCode, 1u);
    // The partial answer must be followed by a newline, so the error starts on a line of its own.
    EXPECT_TRUE (r.output.contains ("Half an answer\nCouldn't reach Tonehaven")) << r.output;
}

TEST (ChatTool, AMixIsMeasuredUploadedAndSentWithItsFigures)
{
    testsupport::LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    testsupport::TempDir dir;
    const auto mix = dir.file ("bounce.wav");
    // Writes a 440 Hz sine at 44100 Hz as 16-bit PCM, giving a real WAV for the tool to measure.
    testaudio::writeWav (mix, testaudio::generate (2, 2 * 44100, [] (int, int i) { return testaudio::sine (440.0, 0.5, 44100.0, i); }),
                         44100.0, testaudio::Encoding::pcm16);

    auto run = runTool ({ "--service", service->getOrigin(), "--api-key", DevService::defaultDevToken,
                          "--audio", mix.getFullPathName(), "how", "loud?" });
    ASSERT_EQ (run.exitCode, 0u) << run.output;
    EXPECT_TRUE (run.output.contains ("| Integrated loudness |")) << run.output;

    const auto requests = service->getRequests ("/api/chat");
    ASSERT_EQ (requests.size(), 1u);
    const auto body = JsonText::parse (juce::String (requests[0].body));
    // The request carries the measurement text and refers to the upload by its storage path, taken
    // from the second content part of the first message.
    EXPECT_TRUE (body["audio_measurements"].toString().startsWith ("MEASUREMENTS"));
    const auto storagePath = body["messages"][0]["content"][1]["input_audio"]["storage_path"].toString();
    const auto stored = service->getStoredUpload (storagePath);
    ASSERT_TRUE (stored.has_value()) << storagePath;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mix.loadFileAsData (bytes));
    // The stored upload must match the file byte for byte.
    EXPECT_TRUE (*stored == std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));

    // What the window would refuse is refused here too, before anything is sent.
    const auto notes = dir.file ("notes.flac");
    // The file has a .flac name, so it is refused by type, and the message lists the supported
    // formats.
    ASSERT_TRUE (notes.replaceWithText ("fLaC"));
    const auto png = dir.file ("eq.png");
    ASSERT_TRUE (png.replaceWithText ("picture"));
    struct Case { juce::StringArray args; juce::uint32 exitCode; const char* expected; };
    const Case cases[] = {
        { { "--audio", notes.getFullPathName(), "q" }, 1, "notes.flac: Unsupported file type. Supported formats: PNG, JPG, JPEG, WEBP, WAV, MP3." },
        { { "--audio", dir.file ("gone.wav").getFullPathName(), "q" }, 1, "cannot read the audio file" },
        { { "--audio", mix.getFullPathName(), "--image", png.getFullPathName(), "q" }, 2, "not both" },
        { { "--audio", mix.getFullPathName(), "--audio", mix.getFullPathName(), "q" }, 2, "only one audio file" },
    };
    service->clearRequests();
    for (const auto& c : cases)
    {
        juce::StringArray args { "--service", service->getOrigin(), "--api-key", DevService::defaultDevToken };
        args.addArray (c.args);
        const auto failed = runTool (args);
        EXPECT_EQ (failed.exitCode, c.exitCode) << failed.output;
        EXPECT_TRUE (failed.output.contains (c.expected)) << failed.output;
    }
    // Called without a path, this checks that no request of any kind reached the service, uploads
    // included.
    EXPECT_TRUE (service->getRequests().empty());
}
