#pragma once

#include "devservice/DevService.h"
#include "service/OpenAIClient.h"
#include "service/ServiceEndpoints.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace testsupport
{
    /** Clients constructed from now on talk to origin (until the overrides are cleared). */
    inline void pointClientsAt (const juce::String& origin)
    {
        auto settings = ServiceEndpoints::builtIn();
        settings.webOrigin = origin;
        ServiceEndpoints::setOverrides (settings);
    }

    /** The local service on a free loopback port, with every client of this process pointed at it
        for the lifetime of the object. */
    class LoopbackService
    {
    public:
        LoopbackService()
        {
            service.setRecording (true);
            started = service.start();
            pointClientsAt (service.getOrigin());
        }

        ~LoopbackService()
        {
            ServiceEndpoints::clearOverrides();
            service.stop();
        }

        DevService* operator->() noexcept { return &service; }
        DevService& get() noexcept        { return service; }
        bool isStarted() const noexcept   { return started; }

    private:
        DevService service;
        bool started = false;
    };

    /** What a streamed answer delivered to its callbacks, all on the message thread. */
    struct StreamProbe
    {
        juce::String text;
        int chunkCalls = 0;
        juce::StringArray modes;
        bool completed = false;
        juce::String error;
        juce::Array<OpenAIClient::ToolCall> toolCalls;
        bool gotToolCalls = false;
        int finalCalls = 0;
        bool offMessageThread = false;

        bool finished() const noexcept { return finalCalls > 0; }

        void noteThread()
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                offMessageThread = true;
        }
    };

    /** Starts a stream whose callbacks fill the probe. */
    inline std::shared_ptr<StreamProbe> startStream (OpenAIClient& client, const OpenAIClient::ChatRequest& request,
                                                     bool withToolCalls = false)
    {
        auto probe = std::make_shared<StreamProbe>();
        auto onChunk = [probe] (const juce::String& s) { probe->noteThread(); probe->text += s; ++probe->chunkCalls; };
        auto onComplete = [probe] { probe->noteThread(); probe->completed = true; ++probe->finalCalls; };
        auto onError = [probe] (const juce::String& e) { probe->noteThread(); probe->error = e; ++probe->finalCalls; };
        auto onMode = [probe] (const juce::String& m) { probe->noteThread(); probe->modes.add (m); };

        if (withToolCalls)
            client.streamChatRequest (request, onChunk, onComplete, onError,
                                      [probe] (const juce::Array<OpenAIClient::ToolCall>& calls)
                                      {
                                          probe->noteThread();
                                          probe->toolCalls = calls;
                                          probe->gotToolCalls = true;
                                          ++probe->finalCalls;
                                      },
                                      onMode);
        else
            client.streamChatRequest (request, onChunk, onComplete, onError, onMode);
        return probe;
    }

    inline OpenAIClient::ChatRequest userRequest (const juce::String& text)
    {
        OpenAIClient::ChatRequest r;
        r.messages.add ({ "user", text });
        return r;
    }

    /** A chat client for the loopback service, signed in with the service's development key and
        with short back-off delays so that retry tests stay fast. */
    inline std::unique_ptr<OpenAIClient> makeChatClient (int retryBaseDelayMs = 10)
    {
        auto client = std::make_unique<OpenAIClient>();
        client->setUserAccessToken (DevService::defaultDevToken);
        client->setRetryPolicy (3, retryBaseDelayMs);
        return client;
    }

    /** A test with the loopback service and a signed-in chat client, shut down after the test. */
    class ChatClientTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (service.isStarted());
            client = makeChatClient();
        }

        void TearDown() override
        {
            client->beginShutdown();
            client.reset();
        }

        LoopbackService service;
        std::unique_ptr<OpenAIClient> client;
    };
}
