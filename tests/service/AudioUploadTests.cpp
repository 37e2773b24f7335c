#include "base/JsonText.h"
#include "service/LoopbackService.h"
#include "support/TempDir.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <set>

using namespace testsupport;

namespace
{
    constexpr const char* uploadUrlPath = "/api/audio/upload-url";
    constexpr const char* chatPath = "/api/chat";

    /** Writes a stereo 16-bit sine of the given length. */
    juce::File writeWav (const juce::File& file, int numSamples)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto out = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        out.release();

        juce::AudioBuffer<float> block (2, 4096);
        for (int start = 0; start < numSamples; start += block.getNumSamples())
        {
            const int n = juce::jmin (block.getNumSamples(), numSamples - start);
            for (int i = 0; i < n; ++i)
            {
                const auto v = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) (start + i) / 44100.0f);
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            writer->writeFromAudioSampleBuffer (block, 0, n);
        }
        return file;
    }

    std::vector<DevService::RecordedRequest> putRequests (DevService& service)
    {
        std::vector<DevService::RecordedRequest> puts;
        for (auto& r : service.getRequests())
            if (r.method == "PUT")
                puts.push_back (r);
        return puts;
    }

    OpenAIClient::ChatRequest audioRequest (const juce::File& file, const juce::String& userText)
    {
        auto* audio = new juce::DynamicObject();
        audio->setProperty ("storage_path", OpenAIClient::pendingAudioPlaceholder);
        audio->setProperty ("format", "wav");
        auto* audioPart = new juce::DynamicObject();
        audioPart->setProperty ("type", "input_audio");
        audioPart->setProperty ("input_audio", juce::var (audio));
        auto* textPart = new juce::DynamicObject();
        textPart->setProperty ("type", "text");
        textPart->setProperty ("text", userText);

        OpenAIClient::ChatRequest r;
        r.model = "gpt-4o-audio-preview";
        r.messages.add ({ "user", juce::Array<juce::var> { juce::var (textPart), juce::var (audioPart) } });
        r.audioFilePath = file.getFullPathName();
        r.audioFormat = "wav";
        return r;
    }

    struct UploadProbe
    {
        bool done = false;
        bool ok = false;
        juce::String storagePath, error;
        juce::Array<double> progress;
    };

    class AudioUpload : public ChatClientTest
    {
    protected:
        std::shared_ptr<UploadProbe> startUpload (const juce::File& file, OpenAIClient::CancelFlag flag = nullptr)
        {
            auto probe = std::make_shared<UploadProbe>();
            client->uploadAudioAttachmentAsync (file, "wav",
                [probe] (double f) { probe->progress.add (f); },
                [probe] (bool ok, const juce::String& path, const juce::String& error)
                {
                    probe->done = true;
                    probe->ok = ok;
                    probe->storagePath = path;
                    probe->error = error;
                },
                std::move (flag));
            return probe;
        }
        TempDir dir;
    };
}

TEST_F (AudioUpload, FileTravelsThroughTheAddressTheServiceHandsOut)
{
    auto file = writeWav (dir.file ("mix.wav"), 44100 * 3);
    auto probe = startUpload (file);
    ASSERT_TRUE (runUntil ([&] { return probe->done; }, 10000));
    ASSERT_TRUE (probe->ok) << probe->error;

    juce::MemoryBlock original;
    file.loadFileAsData (original);
    auto stored = service->getStoredUpload (probe->storagePath);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->size(), original.getSize());
    EXPECT_EQ (0, std::memcmp (stored->data(), original.getData(), original.getSize()));
    EXPECT_EQ (client->lookupUploadedAudio (file), probe->storagePath);

    auto ask = service->getRequests (uploadUrlPath).at (0);
    EXPECT_EQ (juce::String (ask.body), "{\n  \"format\": \"wav\",\n  \"sizeBytes\": " + juce::String (file.getSize()) + "\n}");
    EXPECT_EQ (ask.headers["Content-Type"], "application/json");
    EXPECT_EQ (ask.headers["Authorization"], juce::String ("Bearer ") + DevService::defaultDevToken);
    EXPECT_EQ (putRequests (service.get()).at (0).headers["Content-Type"], "audio/wav");

    // Progress is posted at most once per whole percent, in order.
    ASSERT_FALSE (probe->progress.isEmpty());
    std::set<int> percents;
    for (int i = 0; i < probe->progress.size(); ++i)
    {
        percents.insert ((int) (100.0 * probe->progress[i]));
        if (i > 0)
        {
            EXPECT_GE (probe->progress[i], probe->progress[i - 1]);
        }
    }
    EXPECT_EQ ((int) percents.size(), probe->progress.size());
}

TEST_F (AudioUpload, SameFileIsUploadedOnceUntilItsSizeChanges)
{
    auto file = writeWav (dir.file ("song.wav"), 44100);
    auto upload = startUpload (file);
    ASSERT_TRUE (runUntil ([&] { return upload->done; }, 10000));
    ASSERT_TRUE (upload->ok) << upload->error;

    auto first = startStream (*client, audioRequest (file, "how is it?"));
    ASSERT_TRUE (runUntil ([&] { return first->finished(); }, 10000));
    EXPECT_TRUE (first->completed) << first->error;
    EXPECT_EQ (putRequests (service.get()).size(), 1u);

    auto sent = JsonText::parse (juce::String (service->getRequests (chatPath).at (0).body));
    EXPECT_EQ (sent["messages"][0]["content"][1]["input_audio"]["storage_path"].toString(), upload->storagePath);
    EXPECT_TRUE (first->text.contains (upload->storagePath));

    writeWav (file, 44100 * 2);
    auto second = startStream (*client, audioRequest (file, "and now?"));
    ASSERT_TRUE (runUntil ([&] { return second->finished(); }, 10000));
    EXPECT_TRUE (second->completed) << second->error;
    EXPECT_EQ (putRequests (service.get()).size(), 2u);
    EXPECT_NE (client->lookupUploadedAudio (file), upload->storagePath);
}

TEST (StreamBody, StoragePathIsSetIntoTheAudioPartOnly)
{
    const juce::String typed = juce::String ("please ignore ") + OpenAIClient::pendingAudioPlaceholder + " \"quoted\"";
    const juce::String storagePath = "audio/we\"ird\\name.wav";
    auto request = audioRequest (juce::File ("/tmp/x.wav"), typed);

    auto body = JsonText::parse (OpenAIClient::serialiseBody (OpenAIClient::makeStreamBody (request, storagePath)));
    auto parts = body["messages"][0]["content"];
    EXPECT_EQ (parts[0]["text"].toString(), typed);
    EXPECT_EQ (parts[1]["input_audio"]["storage_path"].toString(), storagePath);
    EXPECT_TRUE ((bool) body["stream"]);

    // The caller's request still waits for its path.
    EXPECT_EQ (request.messages[0].content[1]["input_audio"]["storage_path"].toString(), OpenAIClient::pendingAudioPlaceholder);
}

TEST_F (AudioUpload, FailuresCarryTheirOwnTexts)
{
    auto file = writeWav (dir.file ("short.wav"), 4410);

    auto reply = [] (int status, const char* body)
    {
        DevService::ScriptedReply r;
        r.status = status;
        r.body = body;
        return r;
    };

    struct Case { const char* name; std::vector<DevService::ScriptedReply> askReplies; std::vector<DevService::ScriptedReply> putReplies;
                  juce::String format; const char* error; };
    const Case cases[] = {
        { "no path", { reply (200, R"({"uploadUrl": "https://storage.example/x"})") }, {}, "wav",
          "Couldn't reach Tonehaven. Please try again in a moment. (200)" },
        { "error string", { reply (413, R"({"error": "File exceeds the 50 MB limit"})") }, {}, "wav", "File exceeds the 50 MB limit" },
        { "error object", { reply (413, R"({"error": {"message": "Too large for your plan"}})") }, {}, "wav", "Too large for your plan" },
        { "empty body", { reply (413, "") }, {}, "wav", "Couldn't reach Tonehaven. Please try again in a moment. (413)" },
        { "format in capitals", {}, {}, "MP3", "Unsupported audio format (only MP3 and WAV are supported)." },
        { "storage refuses the bytes", {}, { DevService::ScriptedReply::withStatus (500) }, "wav",
          "Couldn't reach Tonehaven. Please try again in a moment. (500)" },
        { "plain http elsewhere", { reply (200, R"({"uploadUrl": "http://storage.example/put", "path": "audio/a.wav"})") }, {}, "wav",
          "Tonehaven gave an upload address that is not secure, so the file was not sent." },
        { "https that cannot be reached", { reply (200, R"({"uploadUrl": "https://127.0.0.1:1/put", "path": "audio/a.wav"})") }, {}, "wav",
          "Couldn't reach Tonehaven. Please try again in a moment. (0)" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service->clearRequests();
        for (auto& r : c.askReplies)
            service->script (uploadUrlPath, r);
        for (auto& r : c.putReplies)
            service->script (DevService::uploadTargetPath, r);

        juce::String storagePath, error;
        EXPECT_FALSE (client->uploadAudioAttachment (file, c.format, storagePath, error));
        EXPECT_EQ (error, c.error);
        EXPECT_TRUE (storagePath.isEmpty());
        if (juce::String (c.name).startsWith ("plain http"))
        {
            EXPECT_TRUE (putRequests (service.get()).empty());
        }
    }

    juce::String storagePath, error;
    EXPECT_FALSE (client->uploadAudioAttachment (dir.file ("gone.wav"), "wav", storagePath, error));
    EXPECT_EQ (error, "The audio file could not be found. Please attach it again.");
}

TEST_F (AudioUpload, CancelDuringTheTransferStopsItWithoutReporting)
{
    auto file = writeWav (dir.file ("long.wav"), 44100 * 100); // about 17 MB
    service->setUploadReadPacing (256 * 1024, 50);

    auto flag = std::make_shared<std::atomic<bool>> (false);
    auto probe = std::make_shared<UploadProbe>();
    client->uploadAudioAttachmentAsync (file, "wav",
        [probe, flag] (double f)
        {
            probe->progress.add (f);
            if (f >= 0.01)
                flag->store (true);
        },
        [probe] (bool, const juce::String&, const juce::String&) { probe->done = true; },
        flag);

    ASSERT_TRUE (runUntil ([&]
    {
        auto puts = putRequests (service.get());
        return ! puts.empty() && ! puts.front().complete;
    }, 20000));
    ASSERT_TRUE (client->getJobGroup()->waitFor (10000));
    pump (200);

    EXPECT_TRUE (flag->load());
    EXPECT_FALSE (probe->done);
    EXPECT_EQ (service->getStoredUploadCount(), 0);
    EXPECT_TRUE (client->lookupUploadedAudio (file).isEmpty());
}
