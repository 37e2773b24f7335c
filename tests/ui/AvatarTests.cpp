// The signed-in user's picture: fetched on a shared worker over the project's own connection,
// and given up at once when the window closes.
#include "UiTestSupport.h"

#include "store/PlatformPaths.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <mutex>

namespace
{
    /** Takes one connection on loopback and records the request head; answers with fixed bytes,
        or never, noting when the client gives up and closes the connection. */
    class PictureServer final : private juce::Thread
    {
    public:
        // Port 0 lets the system choose a free loopback port, which origin() reads back. The
        // thread starts once the listener exists.
        explicit PictureServer (std::string responseBytes)
            : juce::Thread ("picture server"), response (std::move (responseBytes))
        {
            listener.createListener (0, "127.0.0.1");
            startThread();
        }

        // Closes the listener before stopping the thread, which may still be blocked waiting for a
        // connection; the wait for the thread to stop is limited to 3000 ms.
        ~PictureServer() override
        {
            signalThreadShouldExit();
            listener.close();
            stopThread (3000);
        }

        juce::String origin() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }

        juce::String requestHead() const
        {
            std::lock_guard<std::mutex> l (lock);
            return juce::String::fromUTF8 (request.data(), (int) request.size());
        }

        // The request head is complete once the blank line "\r\n\r\n" that ends the headers has
        // arrived.
        bool requestArrived() const { return requestHead().contains ("\r\n\r\n"); }
        double clientClosedAtMs() const { return closedAt.load(); }

    private:
        void run() override
        {
            // Serves exactly one connection, then run() ends.
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
            if (connection == nullptr)
                return;

            char buffer[4096];
            while (! threadShouldExit())
            {
                // Polls in 20 ms slices so a request to exit is noticed even when the client sends
                // nothing.
                if (connection->waitUntilReady (true, 20) != 1)
                    continue;
                const auto n = connection->read (buffer, (int) sizeof (buffer), false);
                // A read of zero or less means the client closed or dropped the connection; the
                // time is recorded for the hang test.
                if (n <= 0)
                {
                    closedAt.store (juce::Time::getMillisecondCounterHiRes());
                    return;
                }
                std::lock_guard<std::mutex> l (lock);
                request.append (buffer, (size_t) n);
                // An empty response means "never answer": the server keeps reading until the
                // client gives up.
                if (! response.empty() && request.find ("\r\n\r\n") != std::string::npos)
                {
                    connection->write (response.data(), (int) response.size());
                    return;
                }
            }
        }

        juce::StreamingSocket listener;
        const std::string response;
        mutable std::mutex lock;
        std::string request;
        // Written on the server thread and read from the test thread, hence atomic; 0 means the
        // client hasn't closed yet.
        std::atomic<double> closedAt { 0.0 };
    };

    std::string pngResponse()
    {
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        juce::Graphics (image).fillAll (juce::Colours::red);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        // Content-Length is the exact PNG size and the connection is closed after the body, so the
        // client knows where the picture ends.
        return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string (png.getDataSize())
               + "\r\nConnection: close\r\n\r\n"
               + std::string (static_cast<const char*> (png.getData()), png.getDataSize());
    }

    class Avatar : public uitest::EditorTest
    {
    protected:
        // Sets the session and a profile picture URL before the editor opens, so the fetch starts
        // as the window comes up.
        TonehavenAudioProcessorEditor& openSignedInWithPicture (const juce::String& url)
        {
            auto* session = processor->getLicenseManager();
            session->setSessionForTesting ("test-session");
            session->setProfileForTesting ("ana@example.com", "Ana Lima", url);
            return open (false);
        }
    };
}

TEST_F (Avatar, TheUsersPictureIsFetchedFreshAndCached)
{
    PictureServer server (pngResponse());
    openSignedInWithPicture (server.origin() + "/me.png");

    const auto cache = PlatformPaths::avatarCacheFile();
    ASSERT_TRUE (testsupport::runUntil ([&] { return cache.existsAsFile(); }, 10000));
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (cache).isValid());

    const auto head = server.requestHead();
    // The path carries a "_t" query and both no-cache headers, so no cached copy is served in
    // place of the current picture.
    EXPECT_TRUE (head.startsWith ("GET /me.png?_t=")) << head;
    EXPECT_TRUE (head.contains ("\r\nCache-Control: no-cache\r\n")) << head;
    EXPECT_TRUE (head.contains ("\r\nPragma: no-cache\r\n")) << head;
}

TEST_F (Avatar, ClosingTheWindowDropsADownloadThatHangs)
{
    PictureServer server ({}); // accepts, reads, never answers
    openSignedInWithPicture (server.origin() + "/slow.png");
    // Waits until the whole request head has arrived, so the download is really in flight when the
    // window closes.
    ASSERT_TRUE (testsupport::runUntil ([&] { return server.requestArrived(); }, 10000));

    const auto closedWindowAt = juce::Time::getMillisecondCounterHiRes();
    close();
    ASSERT_TRUE (testsupport::runUntil ([&] { return server.clientClosedAtMs() > 0.0; }, 5000));
    // The client must drop the connection within one second of the window closing.
    EXPECT_LT (server.clientClosedAtMs() - closedWindowAt, 1000.0) << "the worker stays busy until its 8 s time-out";
    EXPECT_FALSE (PlatformPaths::avatarCacheFile().existsAsFile());
}
