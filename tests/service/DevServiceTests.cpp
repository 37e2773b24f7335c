#include "base/JsonText.h"
#include "devservice/LocalAnswerWriter.h"
#include "service/HttpConnection.h"
#include "service/LoopbackService.h"

#include <algorithm>
#include <cstdlib>

using namespace testsupport;

namespace
{
    int postStatus (const juce::String& url, const juce::String& token)
    {
        HttpConnection::Options o;
        o.headers = "Content-Type: application/json\r\n";
        if (token.isNotEmpty())
            o.headers << "Authorization: Bearer " << token << "\r\n";
        const juce::String body = R"({"model": "m", "messages": [{"role": "user", "content": "hi"}], "query": "q", "format": "wav", "sizeBytes": 10})";
        o.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        o.timeoutMs = 5000;

        HttpConnection connection (url, std::move (o));
        return connection.connect() ? connection.getStatusCode() : 0;
    }

    const char* const measurementsJson = R"({"valid": true, "integrated_lufs": -9.5, "true_peak_db_l": -0.3,
        "true_peak_db_r": -0.6, "plr_db": 6.2, "lr_correlation": 0.85, "loudness_range_lu": "-inf"})";

    const char* const measurementsBlock =
        "MEASUREMENTS (computed locally before sending \xe2\x80\x94 these are the ONLY numeric facts; do not invent others):\n"
        "[levels_L] sample_peak=-1.0dBFS true_peak=-0.8dBTP rms=-12.0dBFS crest=11.0dB dc=0.00000 clipped_samples=0\n"
        "[loudness] integrated=-16.4LUFS short_term_max=-12.0LUFS momentary_max=-10.0LUFS LRA=5.2LU (BS.1770-4 K-weighted, gated)\n";
}

TEST (DevService, ApiRoutesNeedAKnownBearerToken)
{
    LoopbackService service;
    ASSERT_TRUE (service.isStarted());

    for (auto* path : { "/api/chat", "/api/audio/upload-url", "/api/plugin/search" })
    {
        SCOPED_TRACE (path);
        const auto url = service->getOrigin() + path;
        EXPECT_EQ (postStatus (url, {}), 401);
        EXPECT_EQ (postStatus (url, "someone-elses-token"), 401);
        EXPECT_EQ (postStatus (url, DevService::defaultDevToken), 200);
    }
}

TEST (DevService, LocalAnswersGiveGuidanceAndReportOnMeasurements)
{
    LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    auto client = makeChatClient();

    auto plain = client->sendChatRequest (userRequest ("Should I high-pass the vocal?"));
    ASSERT_TRUE (plain.success) << plain.error;
    EXPECT_TRUE (plain.content.contains ("**High-pass filters:**")) << plain.content;

    struct Case { const char* measurements; const char* expected; };
    const Case cases[] = { { measurementsJson, "| Integrated loudness | -9.5 LUFS |" },
                           { measurementsBlock, "| Integrated loudness | -16.4 LUFS |" } };
    for (auto& c : cases)
    {
        auto request = userRequest ("How is my mix?");
        request.audioMeasurements = juce::String::fromUTF8 (c.measurements);
        auto report = client->sendChatRequest (request);
        ASSERT_TRUE (report.success) << report.error;
        EXPECT_TRUE (report.content.contains ("| Measure | Value | Reading |"));
        EXPECT_TRUE (report.content.contains (c.expected)) << report.content;
        EXPECT_TRUE (report.content.contains ("True peak"));
    }

    client->beginShutdown();
}

TEST (DevService, ForwardsChatToAnOpenAICompatibleServer)
{
    DevService::Options upstreamOptions;
    upstreamOptions.acceptedTokens.add ("upstream-key-0123456789abcdef");
    DevService upstream (upstreamOptions);
    upstream.setRecording (true);
    ASSERT_TRUE (upstream.start());

    DevService::Options front;
    front.upstreamUrl = upstream.getOrigin() + "/v1";
    front.upstreamKey = "upstream-key-0123456789abcdef";
    front.upstreamModel = "local-model";
    DevService frontService (front);
    ASSERT_TRUE (frontService.start());

    pointClientsAt (frontService.getOrigin());
    auto client = makeChatClient();
    ServiceEndpoints::clearOverrides();

    auto request = userRequest ("What is parallel compression?");
    request.audioMeasurements = measurementsJson;
    auto probe = startStream (*client, request);
    ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 10000));
    EXPECT_TRUE (probe->completed) << probe->error;
    EXPECT_EQ (probe->modes, juce::StringArray ("upstream"));
    EXPECT_TRUE (probe->text.contains ("**Parallel compression:**")) << probe->text; // the upstream's own answer

    auto plain = client->sendChatRequest (userRequest ("and plainly?"));
    EXPECT_TRUE (plain.success) << plain.error;

    auto forwarded = upstream.getRequests ("/v1/chat/completions");
    ASSERT_EQ (forwarded.size(), 2u);
    EXPECT_EQ (forwarded[0].headers["Authorization"], "Bearer upstream-key-0123456789abcdef");
    auto body = JsonText::parse (juce::String (forwarded[0].body));
    EXPECT_EQ (body["model"].toString(), "local-model");
    EXPECT_EQ ((int) body["max_tokens"], 5000);
    EXPECT_FALSE (body.hasProperty ("audio_measurements"));
    EXPECT_EQ (body["messages"][0]["role"].toString(), "system");
    EXPECT_TRUE (body["messages"][0]["content"].toString().contains ("integrated_lufs"));

    client->beginShutdown();
    client.reset();
    frontService.stop();
    upstream.stop();
}

TEST (DevService, ExecutablePrintsItsAddressFirstAndAcceptsItsTokens)
{
    setenv ("TONEHAVEN_DEV_TOKEN", "environment-token-0123456789", 1);
    juce::ChildProcess process;
    const bool started = process.start (juce::StringArray { TONEHAVEN_DEVSERVICE_PATH, "--port", "0", "--token", "command-line-token-0123" },
                                        juce::ChildProcess::wantStdOut);
    unsetenv ("TONEHAVEN_DEV_TOKEN");
    ASSERT_TRUE (started);

    // One byte at a time: the pipe is read with fread, which would wait for a full buffer.
    std::string output;
    char byte = 0;
    while (std::count (output.begin(), output.end(), '\n') < 2 && process.readProcessOutput (&byte, 1) == 1)
        output += byte;

    auto firstLine = juce::String (output).upToFirstOccurrenceOf ("\n", false, false);
    ASSERT_TRUE (firstLine.startsWith ("listening on http://127.0.0.1:")) << output;
    const auto origin = firstLine.fromFirstOccurrenceOf ("listening on ", false, false).trim();
    EXPECT_GT (origin.fromLastOccurrenceOf (":", false, false).getIntValue(), 0);

    EXPECT_EQ (postStatus (origin + "/api/chat", "command-line-token-0123"), 200);
    EXPECT_EQ (postStatus (origin + "/api/chat", "environment-token-0123456789"), 200);
    EXPECT_EQ (postStatus (origin + "/api/chat", DevService::defaultDevToken), 401);

    process.kill();
}

TEST (DevService, CommandLineHelpAndVersion)
{
    struct Case { const char* arg; juce::uint32 status; const char* output; };
    const Case cases[] = { { "--help", 0, "usage: tonehaven-devservice" }, { "--version", 0, "tonehaven-devservice 1.0.0" },
                           { "-x", 2, "usage: tonehaven-devservice" } };
    for (const auto& c : cases)
    {
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { TONEHAVEN_DEVSERVICE_PATH, c.arg }));
        const auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (10000));
        EXPECT_EQ (process.getExitCode(), c.status) << c.arg;
        EXPECT_TRUE (output.contains (c.output)) << output;
    }
}

TEST (LocalMixReport, LoudnessBySectionFromEitherFormOfTheRecord)
{
    struct Case { const char* name; const char* measurements; const char* row; };
    const Case cases[] = {
        { "JSON", R"({ "integrated_lufs": -12.0, "sections": [
                       { "start_sec": 0.0, "end_sec": 12.0, "lufs": -19.66 },
                       { "start_sec": 12.0, "end_sec": 24.0, "lufs": -10.32 },
                       { "start_sec": 24.0, "end_sec": 36.0, "lufs": "-inf" } ] })",
          "| Loudness by section | -19.7 / -10.3 / -inf LUFS | loudest from 12 s to 24 s |\n" },
        { "prompt block", "[loudness] integrated=-12.0 LUFS\n"
                          "[sections] 3 contiguous time-sections:\n"
                          "  0:00-1:05 lufs=-8.0 sub=-7.2\n"
                          "  1:05-2:10 lufs=-14.5 sub=-4.8\n"
                          "  2:10-3:15 lufs=-inf sub=-inf\n"
                          "[next] x=1\n",
          "| Loudness by section | -8.0 / -14.5 / -inf LUFS | loudest from 0 s to 65 s |\n" },
        { "all silent", R"({ "sections": [ { "start_sec": 0.0, "end_sec": 6.0, "lufs": "-inf" } ] })",
          "| Loudness by section | -inf LUFS | silent throughout |\n" },
    };
    for (auto& c : cases)
        EXPECT_TRUE (LocalAnswerWriter::mixReport (c.measurements).contains (c.row)) << c.name << "\n" << LocalAnswerWriter::mixReport (c.measurements);

    // A file too short for sections has no such row.
    EXPECT_FALSE (LocalAnswerWriter::mixReport (R"({ "integrated_lufs": -12.0 })").contains ("Loudness by section"));
}
