// The local service under clients that send too much, too slowly or nothing at all: it refuses
// early and keeps answering everybody else.
#include "base/JsonText.h"
#include "service/HttpConnection.h"
#include "service/LoopbackService.h"

#include <atomic>
#include <thread>

using namespace testsupport;

namespace
{
    std::unique_ptr<juce::StreamingSocket> openSocket (int port)
    {
        auto s = std::make_unique<juce::StreamingSocket>();
        return s->connect ("127.0.0.1", port, 2000) ? std::move (s) : nullptr;
    }

    /** The status line of the answer to a request made of only its headers. */
    juce::String statusForHeadersOnly (int port, const juce::String& headers)
    {
        auto s = openSocket (port);
        if (s == nullptr)
            return "no connection";
        s->write (headers.toRawUTF8(), (int) headers.getNumBytesAsUTF8());
        char buffer[256] = {};
        if (s->waitUntilReady (true, 3000) != 1)
            return "no answer";
        const int got = s->read (buffer, sizeof (buffer) - 1, false);
        return juce::String::fromUTF8 (buffer, juce::jmax (0, got)).upToFirstOccurrenceOf ("\r\n", false, false);
    }

    juce::String bearer() { return "Authorization: Bearer " + juce::String (DevService::defaultDevToken) + "\r\n"; }

    class DevServiceLimits : public ChatClientTest {};
}

TEST_F (DevServiceLimits, BodiesAreRefusedBeforeTheyAreRead)
{
    struct Case { juce::String headers; const char* status; };
    const Case cases[] = {
        // No token: refused on the headers, although 100 MB are announced and none sent.
        { "POST /api/chat HTTP/1.1\r\nHost: l\r\nContent-Type: application/json\r\nContent-Length: 104857600\r\n\r\n", "HTTP/1.1 401" },
        // A JSON route takes a few MiB at most.
        { "POST /api/chat HTTP/1.1\r\nHost: l\r\n" + bearer() + "Content-Type: application/json\r\nContent-Length: 10485760\r\n\r\n", "HTTP/1.1 413" },
        { "POST /api/plugin/search HTTP/1.1\r\nHost: l\r\n" + bearer() + "Transfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 413" },
        // An upload address nobody handed out.
        { "PUT /storage/upload/abc123 HTTP/1.1\r\nHost: l\r\nContent-Length: 1000\r\n\r\n", "HTTP/1.1 404" },
    };
    for (const auto& c : cases)
    {
        const auto status = statusForHeadersOnly (service->getPort(), c.headers);
        EXPECT_TRUE (status.startsWith (c.status)) << c.headers << " answered " << status;
    }
}

TEST_F (DevServiceLimits, AnUploadMayNotExceedTheSizeItWasAnnouncedWith)
{
    HttpConnection::Options ask;
    ask.headers = bearer() + "Content-Type: application/json\r\n";
    const juce::String body ("{\"format\": \"wav\", \"sizeBytes\": 1000}");
    ask.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    HttpConnection slot (service->getOrigin() + "/api/audio/upload-url", std::move (ask));
    ASSERT_TRUE (slot.connect());
    const auto address = JsonText::parse (slot.readEntireStreamAsString())["uploadUrl"].toString();
    ASSERT_TRUE (address.contains ("/storage/upload/"));
    const auto path = address.fromFirstOccurrenceOf (service->getOrigin(), false, false);

    EXPECT_TRUE (statusForHeadersOnly (service->getPort(), "PUT " + path + " HTTP/1.1\r\nHost: l\r\nContent-Length: 50000000\r\n\r\n")
                     .startsWith ("HTTP/1.1 413"));
    EXPECT_EQ (service->getStoredUploadCount(), 0);
}

TEST_F (DevServiceLimits, IdleAndSlowClientsDoNotStarveTheOthers)
{
    // 200 connections that say nothing, and 40 that send their headers a byte at a time.
    std::vector<std::unique_ptr<juce::StreamingSocket>> idle, drips;
    for (int i = 0; i < 200; ++i)
        if (auto s = openSocket (service->getPort()))
            idle.push_back (std::move (s));
    for (int i = 0; i < 40; ++i)
        if (auto s = openSocket (service->getPort()))
            drips.push_back (std::move (s));
    ASSERT_EQ (idle.size(), 200u);

    std::atomic<bool> done { false };
    std::thread dripper ([&]
    {
        const juce::String request ("POST /api/chat HTTP/1.1\r\nHost: l\r\n");
        for (int i = 0; i < request.length() && ! done.load(); ++i)
        {
            for (auto& s : drips)
                s->write (request.toRawUTF8() + i, 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
        }
    });

    // An ordinary turn is answered long before any of them would give up (a starved service
    // answers only once the idle connections time out, many seconds later).
    const auto started = juce::Time::getMillisecondCounter();
    auto probe = startStream (*client, userRequest ("still answering?"));
    ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 10000));
    const auto tookMs = juce::Time::getMillisecondCounter() - started;
    done.store (true);
    dripper.join();
    EXPECT_TRUE (probe->completed) << probe->error;
    EXPECT_LT (tookMs, 3000u);
}

TEST (DevServiceRecording, OffUnlessAskedForAndBounded)
{
    DevService service;
    ASSERT_TRUE (service.start());
    auto post = [&service]
    {
        HttpConnection::Options o;
        o.headers = bearer() + "Content-Type: application/json\r\n";
        const juce::String body ("{\"query\": \"loudness\"}");
        o.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        HttpConnection c (service.getOrigin() + "/api/plugin/search", std::move (o));
        return c.connect() && c.getStatusCode() == 200;
    };
    ASSERT_TRUE (post());
    EXPECT_TRUE (service.getRequests().empty());

    service.setRecording (true);
    for (int i = 0; i < 520; ++i)
        ASSERT_TRUE (post());
    EXPECT_EQ (service.getRequests().size(), 512u);
    service.stop();
}

TEST (DevServicePorts, APortInUseIsRefused)
{
    DevService first;
    ASSERT_TRUE (first.start());
    DevService::Options same;
    same.port = first.getPort();
    DevService second (same);
    EXPECT_FALSE (second.start()) << "two servers on one port would split the requests between them";
    first.stop();
}
