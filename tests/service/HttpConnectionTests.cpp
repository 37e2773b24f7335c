#include "service/HttpConnection.h"
#include "service/LoopbackService.h"

#include <thread>

using namespace testsupport;

namespace
{
    /** Answers one connection with fixed bytes, then keeps it open until told to stop: a server
        that can send what no well-behaved library would. */
    class RawResponder final : private juce::Thread
    {
    public:
        explicit RawResponder (std::string responseBytes)
            : juce::Thread ("raw responder"), response (std::move (responseBytes))
        {
            listener.createListener (0, "127.0.0.1");
            startThread();
        }

        ~RawResponder() override
        {
            signalThreadShouldExit();
            listener.close();
            stopThread (3000);
        }

        juce::String origin() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }

    private:
        void run() override
        {
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
            if (connection == nullptr)
                return;

            // Read until the end of the request head (bodies are small and arrive with it).
            std::string request;
            char buffer[4096];
            while (request.find ("\r\n\r\n") == std::string::npos && ! threadShouldExit())
            {
                if (connection->waitUntilReady (true, 100) != 1)
                    continue;
                auto n = connection->read (buffer, (int) sizeof (buffer), false);
                if (n <= 0)
                    return;
                request.append (buffer, (size_t) n);
            }

            connection->write (response.data(), (int) response.size());
            while (! threadShouldExit())
                wait (20);
        }

        juce::StreamingSocket listener;
        std::string response;
    };

    HttpConnection::Options postOptions()
    {
        HttpConnection::Options o;
        o.headers = "Content-Type: application/json\r\n";
        o.body.append ("{}", 2);
        o.timeoutMs = 5000;
        return o;
    }
}

TEST (HttpConnection, KeepsEveryHeaderAndNoLineBreakInAValue)
{
    RawResponder server ("HTTP/1.1 200 OK\r\n"
                         "Content-Type: text/event-stream\r\n"
                         "x-tonehaven-mode: fast\rX-Injected: yes\r\n"
                         "Content-Length: 14\r\n"
                         "\r\n"
                         "data: [DONE]\n\n");

    HttpConnection connection (server.origin() + "/api/chat", postOptions());
    ASSERT_TRUE (connection.connect());
    EXPECT_EQ (connection.getStatusCode(), 200);
    EXPECT_EQ (connection.getResponseHeader ("content-type"), "text/event-stream"); // the first header too

    auto mode = connection.getResponseHeader ("x-tonehaven-mode");
    EXPECT_TRUE (mode.startsWith ("fast"));
    EXPECT_FALSE (mode.containsAnyOf ("\r\n"));
    EXPECT_EQ (connection.readEntireStreamAsString(), "data: [DONE]\n\n");
}

TEST (HttpConnection, StreamedModeNeverCarriesALineBreakIntoTheNextRequest)
{
    RawResponder server ("HTTP/1.1 200 OK\r\n"
                         "x-tonehaven-mode: fast\r\nX-Second: x\r\n"
                         "x-tonehaven-mode: \rInjected-Header: evil\r\n"
                         "Content-Type: text/event-stream\r\n"
                         "Content-Length: 14\r\n"
                         "\r\n"
                         "data: [DONE]\n\n");

    pointClientsAt (server.origin());
    auto client = makeChatClient();
    ServiceEndpoints::clearOverrides();

    auto probe = startStream (*client, userRequest ("hi"));
    ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 10000));
    EXPECT_TRUE (probe->completed) << probe->error;
    ASSERT_EQ (probe->modes.size(), 1);
    EXPECT_FALSE (probe->modes[0].containsAnyOf ("\r\n"));
    client->beginShutdown();
}

TEST (HttpConnection, ConnectReturnsWithTheHeadersAndCancelWakesAStalledRead)
{
    RawResponder server ("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");

    HttpConnection connection (server.origin() + "/api/chat", postOptions());
    ASSERT_TRUE (connection.connect()); // no body byte has been sent
    EXPECT_EQ (connection.getStatusCode(), 200);

    std::thread canceller ([&connection] { juce::Thread::sleep (300); connection.cancel(); });
    char buffer[64];
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (connection.read (buffer, (int) sizeof (buffer)), 0);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    canceller.join();

    EXPECT_LT (elapsed, 2000.0);
    EXPECT_TRUE (connection.hasFailed());
    EXPECT_TRUE (connection.isExhausted());
}

TEST (HttpConnection, NoServerMeansNoResponse)
{
    HttpConnection connection ("http://127.0.0.1:1/api/chat", postOptions());
    EXPECT_FALSE (connection.connect());
    EXPECT_EQ (connection.getStatusCode(), 0);
    EXPECT_TRUE (connection.hasFailed());
}
