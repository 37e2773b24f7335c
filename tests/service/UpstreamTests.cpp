// The local service in front of a model server: a small OpenAI-compatible server in the test
// process that answers, fails with 500, closes, hangs or answers nonsense on demand; the local
// advisor's answer (with the reason) whenever the model server fails before its answer starts;
// the "who answered" header as the chat client reads it; and tonehaven-devservice choosing its
// model server from the command line, the environment, saved settings or a look around.
#include "base/JsonText.h"
#include "service/HttpConnection.h"
#include "service/LoopbackService.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace
{
    // The model id the front service is set to ask for, and the first id the test server lists
    // under /v1/models, so detection finds it and the answered-by header names it.
    constexpr const char* testModel = "tiny-test-model";
    // The exact text Answer mode gives: one message when plain, two stream deltas when streamed.
    // Tests compare relayed text with it to show nothing was added or lost on the way.
    constexpr const char* modelText = "Cut 3 dB at 90 Hz on the bass bus.";

    /** A model server on a free loopback port: GET /v1/models lists testModel, POST
        /v1/chat/completions answers as its mode says. */
    class TestModelServer
    {
    public:
        // The mode is read once per request under the lock, so a setMode between requests applies
        // to the next one. Hang holds the handler until the destructor releases it or 20 s pass.
        // CutAfterFirstEvent sends one event and then stops, with no [DONE].
        enum class Mode { Answer, Status500, Hang, NotJson, NoChoices, JsonForAStream, CutAfterFirstEvent };

        // The server binds before the listening thread starts, so port is known as soon as the
        // constructor returns. It then polls is_running up to 400 times at 5 ms apart, about 2 s,
        // so requests made right after construction are not refused.
        TestModelServer()
        {
            server.Get ("/v1/models", [] (const httplib::Request&, httplib::Response& res)
            {
                res.set_content (R"({"object":"list","data":[{"id":"tiny-test-model","object":"model"},{"id":"second-model"}]})",
                                 "application/json");
            });
            server.Post ("/v1/chat/completions", [this] (const httplib::Request& req, httplib::Response& res) { answer (req, res); });
            port = server.bind_to_any_port ("127.0.0.1");
            thread = std::thread ([this] { server.listen_after_bind(); });
            for (int i = 0; i < 400 && ! server.is_running(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        // Sets released and wakes any handler blocked in Hang mode before stopping the server.
        // Without this, a hung request would keep the handler busy for up to 20 s and delay the
        // join.
        ~TestModelServer()
        {
            {
                std::lock_guard<std::mutex> l (lock);
                released = true;
            }
            wake.notify_all();
            server.stop();
            thread.join();
        }

        void setMode (Mode m)
        {
            std::lock_guard<std::mutex> l (lock);
            mode = m;
        }

        // The base URL ends in /v1, the form given to the front service as its upstream URL and
        // expected in the devservice's startup lines.
        juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port) + "/v1"; }
        int getPort() const          { return port; }

        /** Bodies and Authorization headers of the chat requests, in order. */
        std::vector<std::pair<juce::var, juce::String>> chatRequests() const
        {
            std::lock_guard<std::mutex> l (lock);
            return requests;
        }

    private:
        // Each request is recorded with its Authorization header before the reply is chosen, so
        // failing modes still count as received. A missing "stream" field reads as false, which
        // gives a plain answer.
        void answer (const httplib::Request& req, httplib::Response& res)
        {
            const auto body = JsonText::parse (juce::String::fromUTF8 (req.body.data(), (int) req.body.size()));
            const bool stream = (bool) body["stream"];
            Mode m;
            {
                std::lock_guard<std::mutex> l (lock);
                requests.emplace_back (body, juce::String (req.get_header_value ("Authorization")));
                m = mode;
            }

            // Frames one server-sent event: "data: ", the payload, then a blank line.
            const auto event = [] (const juce::String& payload) { return ("data: " + payload + "\n\n").toStdString(); };
            // The reply is parsed and serialised again so it goes out as JsonText writes JSON, not
            // with the literal's line break.
            const auto completion = JsonText::toString (juce::JSON::parse (R"({"object":"chat.completion","choices":[{"index":0,
                "message":{"role":"assistant","content":"Cut 3 dB at 90 Hz on the bass bus."},"finish_reason":"stop"}]})")).toStdString();
            switch (m)
            {
                // The streamed form's two delta contents join to modelText exactly, and the stream
                // ends with [DONE].
                case Mode::Answer:
                    if (! stream)
                        return res.set_content (completion, "application/json");
                    return res.set_content (event (R"({"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":"Cut 3 dB at 90 Hz "}}]})")
                                                + event (R"({"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"on the bass bus."},"finish_reason":"stop"}]})")
                                                + event ("[DONE]"),
                                            "text/event-stream");
                case Mode::Status500:
                    res.status = 500;
                    return res.set_content (R"({"error":{"message":"model crashed"}})", "application/json");
                // Waits on the same lock that guards mode. wait_for releases the lock while
                // waiting, so setMode and chatRequests on other threads are not blocked. The late
                // answer comes after the front service's first-byte limit has run out.
                case Mode::Hang:
                {
                    std::unique_lock<std::mutex> l (lock);
                    wake.wait_for (l, std::chrono::seconds (20), [this] { return released; });
                    return res.set_content (completion, "application/json");
                }
                case Mode::NotJson:
                    return stream ? res.set_content (event ("this is not json"), "text/event-stream")
                                  : res.set_content ("<html>model loading</html>", "text/html");
                case Mode::NoChoices:
                    return stream ? res.set_content (event (R"({"object":"chat.completion.chunk"})"), "text/event-stream")
                                  : res.set_content (R"({"object":"chat.completion"})", "application/json");
                // A plain completion is sent even when a stream was asked for. The fallback test
                // counts this as a failure only for streamed requests.
                case Mode::JsonForAStream:
                    return res.set_content (completion, "application/json");
                // The provider is called again with a larger offset after each write. The first
                // call writes the single event and returns true; the next returns false, so the
                // body stops after that one event.
                case Mode::CutAfterFirstEvent:
                    return res.set_chunked_content_provider ("text/event-stream",
                        [first = event (R"({"choices":[{"index":0,"delta":{"content":"Cut 3 dB at 90 Hz "}}]})")] (size_t offset, httplib::DataSink& sink)
                        {
                            return offset == 0 && sink.write (first.data(), first.size());
                        });
            }
        }

        httplib::Server server;
        std::thread thread;
        int port = 0;
        // Mutable so that the const chatRequests can lock it. It guards mode, released and
        // requests, which the server thread and the test thread share.
        mutable std::mutex lock;
        std::condition_variable wake;
        // Set only by the destructor. It is the predicate Hang waits on, so a spurious wakeup does
        // not end the wait early.
        bool released = false;
        Mode mode = Mode::Answer;
        std::vector<std::pair<juce::var, juce::String>> requests;
    };

    /** A server that takes each connection, reads the request and closes it without a word. */
    class ClosingServer
    {
    public:
        // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads
        // back. The thread reads one chunk of each request before closing, so the client has sent
        // its request and then sees the connection close with no status line.
        ClosingServer()
        {
            fd = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t length = sizeof (address);
            ::bind (fd, reinterpret_cast<sockaddr*> (&address), length);
            ::listen (fd, 8);
            ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
            port = ntohs (address.sin_port);
            thread = std::thread ([this]
            {
                for (;;)
                {
                    const int connection = ::accept (fd, nullptr, nullptr);
                    // accept fails once the destructor shuts down and closes the listening socket,
                    // and that ends the thread.
                    if (connection < 0)
                        return;
                    char buffer[4096];
                    ::recv (connection, buffer, sizeof (buffer), 0);
                    ::close (connection);
                }
            });
        }

        // shutdown comes before close so that a thread blocked in accept returns and join can
        // finish.
        ~ClosingServer()
        {
            ::shutdown (fd, SHUT_RDWR);
            ::close (fd);
            thread.join();
        }

        int port = 0;

    private:
        int fd = -1;
        std::thread thread;
    };

    /** A loopback port nobody listens on. */
    int refusedPort()
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        ::bind (fd, reinterpret_cast<sockaddr*> (&address), length);
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
        ::close (fd);
        return ntohs (address.sin_port);
    }

    // A status of 0 means the connection to the service could not be made at all.
    struct Answer
    {
        int status = 0;
        juce::String answeredBy;
        juce::String text;
    };

    /** A chat turn sent to origin as a standard client would, its text put together from the
        stream's deltas or the plain answer's message. */
    Answer ask (const juce::String& origin, bool stream, const juce::String& measurements = {})
    {
        auto* body = new juce::DynamicObject();
        body->setProperty ("model", "gpt-4o-mini");
        body->setProperty ("stream", stream);
        body->setProperty ("messages", juce::JSON::parse (R"([{"role":"user","content":"Why does my low end boom?"}])"));
        if (measurements.isNotEmpty())
            body->setProperty ("audio_measurements", measurements);
        const auto text = JsonText::toString (juce::var (body));

        HttpConnection::Options o;
        o.method = "POST";
        o.headers << "Authorization: Bearer " << DevService::defaultDevToken << "\r\nContent-Type: application/json\r\n";
        o.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        o.timeoutMs = 10000;
        HttpConnection connection (origin + "/v1/chat/completions", std::move (o));
        Answer a;
        // On a failed connect, status stays 0 and answeredBy and text stay empty.
        if (! connection.connect())
            return a;
        a.status = connection.getStatusCode();
        a.answeredBy = connection.getResponseHeader ("x-tonehaven-answered-by");
        const auto reply = connection.readEntireStreamAsString();
        // Plain: the text is choices[0].message.content. Streamed: only lines starting "data: {"
        // are read, so [DONE] is skipped. substring(6) drops "data: ", and the deltas are joined;
        // Answer mode's two deltas give modelText.
        if (! stream)
            a.text = JsonText::parse (reply)["choices"][0]["message"]["content"].toString();
        for (auto& line : juce::StringArray::fromLines (reply))
            if (stream && line.startsWith ("data: {"))
                a.text << JsonText::parse (line.substring (6))["choices"][0]["delta"]["content"].toString();
        return a;
    }

    /** The local service in front of a model server, waiting limitMs for its first byte. */
    struct FrontService
    {
        explicit FrontService (const juce::String& upstreamUrl, int limitMs = 300, UpstreamForwarder::FindingsHook hook = {})
            : service ([&]
              {
                  DevService::Options o;
                  o.upstreamUrl = upstreamUrl;
                  o.upstreamModel = testModel;
                  o.upstreamFirstByteLimitMs = limitMs;
                  o.upstreamFindings = std::move (hook);
                  return o;
              }())
        {
            started = service.start();
        }

        DevService service;
        bool started = false;
    };
}

// Each failure runs once streamed and once plain, except JSON-for-a-stream, which is streamed
// only. Each must still give status 200, the "Local advisor" header, and a note naming the origin
// and the reason, followed by a real answer.
TEST (UpstreamFallback, TheLocalAdvisorAnswersWithTheReasonWhenTheModelServerFailsBeforeItsAnswer)
{
    TestModelServer model;
    ClosingServer closing;
    const auto refused = refusedPort();
    using Mode = TestModelServer::Mode;

    // port 0 means the test model server in the given mode. Any other port (refused or closing) is
    // reached directly, and mode Answer there is never used.
    struct Case { const char* name; Mode mode; int port; const char* reason; bool plainToo; };
    const Case cases[] = {
        { "500", Mode::Status500, 0, "status 500", true },
        { "refused", Mode::Answer, refused, "connection refused", true },
        { "closed", Mode::Answer, closing.port, "the connection closed without an answer", true },
        { "hangs past the limit", Mode::Hang, 0, "no answer within 0.3 s", true },
        { "not JSON", Mode::NotJson, 0, "its answer was not JSON", true },
        { "no choices", Mode::NoChoices, 0, "its answer had no choices", true },
        { "JSON instead of a stream", Mode::JsonForAStream, 0, "its answer was not an event stream", false },
    };

    for (auto& c : cases)
        for (bool stream : { true, false })
        {
            if (! stream && ! c.plainToo)
                continue;
            SCOPED_TRACE (juce::String (c.name) + (stream ? " (streamed)" : " (plain)"));
            model.setMode (c.mode);
            const auto origin = "http://127.0.0.1:" + juce::String (c.port != 0 ? c.port : model.getPort());
            // A new front service per run, so no state carries over between cases.
            FrontService front (origin + "/v1");
            ASSERT_TRUE (front.started);

            const auto a = ask (front.service.getOrigin(), stream);
            EXPECT_EQ (a.status, 200);
            EXPECT_EQ (a.answeredBy, "Local advisor");
            const auto note = "_The model server at " + origin + " did not answer (" + c.reason + "); the local advisor answers instead._";
            EXPECT_TRUE (a.text.startsWith (note + "\n\n")) << a.text;
            // The turn is answered, not just excused.
            EXPECT_GT (a.text.fromFirstOccurrenceOf ("\n\n", false, false).trim().length(), 20) << a.text;
        }
}

// The 5000 ms limit keeps a normal answer from counting as a hang. The hook returns a findings
// line only when the measurements mention integrated_lufs, so reaching the model shows the hook
// ran on these measurements.
TEST (UpstreamForwarding, AnAnswerThatStartsIsRelayedWithItsModelAndTheFindingsReachTheModel)
{
    TestModelServer model;
    FrontService front (model.baseUrl(), 5000, [] (const juce::String& measurements)
    {
        return measurements.contains ("integrated_lufs") ? juce::String ("- boom: +9 dB at 90 Hz against the reference curve") : juce::String();
    });
    ASSERT_TRUE (front.started);

    for (bool stream : { true, false })
    {
        SCOPED_TRACE (stream ? "streamed" : "plain");
        const auto a = ask (front.service.getOrigin(), stream, R"({"valid": true, "integrated_lufs": -9.5})");
        EXPECT_EQ (a.status, 200);
        // Exact equality shows a model answer gets no note in front of it.
        EXPECT_EQ (a.text, modelText);
        EXPECT_EQ (a.answeredBy, "model: tiny-test-model");
    }

    // A stream that breaks off after it started is relayed as far as it went, with no excuse.
    model.setMode (TestModelServer::Mode::CutAfterFirstEvent);
    const auto cut = ask (front.service.getOrigin(), true, R"({"valid": true, "integrated_lufs": -9.5})");
    // Only the first delta arrived, and it is relayed as is, still labelled with the model.
    EXPECT_EQ (cut.text, "Cut 3 dB at 90 Hz ");
    EXPECT_EQ (cut.answeredBy, "model: tiny-test-model");

    // There are three chat requests: streamed, plain and cut. The first request's first message is
    // the system message the front service puts in front. It carries the measurements as sent and
    // the hook's findings line.
    const auto received = model.chatRequests();
    ASSERT_EQ (received.size(), 3u);
    const auto system = received[0].first["messages"][0];
    EXPECT_EQ (system["role"].toString(), "system");
    EXPECT_TRUE (system["content"].toString().contains ("\"integrated_lufs\": -9.5")) << system["content"].toString();
    EXPECT_TRUE (system["content"].toString().contains ("- boom: +9 dB at 90 Hz against the reference curve"));
}

// Both the plain request path and the streamed path of the chat client must report the header.
// AnswerOrigin::describe turns it into the note the user sees.
TEST (UpstreamForwarding, TheChatClientReadsWhoAnswered)
{
    TestModelServer model;
    FrontService front (model.baseUrl());
    ASSERT_TRUE (front.started);
    // These endpoint overrides are cleared at the end of the test so later tests do not reach this
    // service.
    pointClientsAt (front.service.getOrigin());
    auto client = makeChatClient();

    struct Case { TestModelServer::Mode mode; const char* header; const char* note; };
    const Case cases[] = { { TestModelServer::Mode::Answer, "model: tiny-test-model", "answered by model tiny-test-model" },
                           { TestModelServer::Mode::Status500, "Local advisor", "answered by the local advisor" } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.header);
        model.setMode (c.mode);
        const auto plain = client->sendChatRequest (userRequest ("What ceiling for streaming?"));
        ASSERT_TRUE (plain.success) << plain.error;
        EXPECT_EQ (plain.answeredBy, c.header);

        auto probe = startStream (*client, userRequest ("And for broadcast?"));
        ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 10000));
        EXPECT_TRUE (probe->completed) << probe->error;
        EXPECT_EQ (client->getLastAnsweredBy(), c.header);
        EXPECT_EQ (AnswerOrigin::describe (client->getLastAnsweredBy()), c.note);
    }

    // A service that does not say has no note.
    front.service.script ("/api/chat", DevService::ScriptedReply::eventStream ({ R"({"choices":[{"delta":{"content":"hi"}}]})" }));
    auto probe = startStream (*client, userRequest ("Anything else?"));
    ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 10000));
    EXPECT_EQ (client->getLastAnsweredBy(), "");
    EXPECT_EQ (AnswerOrigin::describe (client->getLastAnsweredBy()), "");

    // The client shuts down and is destroyed before the overrides are cleared.
    client->beginShutdown();
    client.reset();
    ServiceEndpoints::clearOverrides();
}

//==============================================================================
namespace
{
    /** tonehaven-devservice with none of the model-server variables of the test's environment,
        its settings under configHome, on a free port, looking only at ports for a server. */
    juce::StringArray devserviceCommand (const juce::File& configHome, const juce::StringArray& environment,
                                         const juce::StringArray& arguments)
    {
        juce::StringArray command { "env" };
        for (auto* name : { "TONEHAVEN_DEV_UPSTREAM", "TONEHAVEN_DEV_UPSTREAM_KEY", "TONEHAVEN_DEV_UPSTREAM_MODEL",
                            "OPENAI_BASE_URL", "OPENAI_API_KEY", "OPENAI_MODEL" })
            command.addArray ({ "-u", name });
        command.add ("XDG_CONFIG_HOME=" + configHome.getFullPathName());
        command.addArray (environment);
        command.addArray ({ TONEHAVEN_DEVSERVICE_PATH, "--port", "0" });
        command.addArray (arguments);
        return command;
    }

    /** Starts the program and returns what it printed up to its "answers:" line, that line included. */
    juce::String startUpText (juce::ChildProcess& process, const juce::StringArray& command)
    {
        if (! process.start (command))
            return {};
        auto text = readOutputUntil (process, "answers:", 10000);
        return text + readOutputUntil (process, "\n", 5000);
    }

    // Takes the rest of the "listening on " line, trimmed. It is empty if no such line was
    // printed.
    juce::String originIn (const juce::String& startUp)
    {
        return startUp.fromFirstOccurrenceOf ("listening on ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    }

    // chmod sets the permission bits after writing: 0644 lets other users read the file, 0600 lets
    // only the owner read it.
    juce::File privateFile (const juce::File& file, const juce::String& text, int mode)
    {
        file.replaceWithText (text);
        ::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode);
        return file;
    }
}

// Without variables, detection is given the refused port and then the test server's, so it must
// skip the dead one. With OPENAI_BASE_URL, only the dead port is given, so only the variable can
// lead to the test server. The key must reach the server and never be printed.
TEST (DevServiceUpstreamChoice, FindsALocalModelServerAndHonoursOpenAIBaseUrl)
{
    TestModelServer model;
    TempDir home;
    const auto nobody = juce::String (refusedPort());

    struct Case { const char* name; juce::StringArray environment; juce::String expected; };
    const Case cases[] = {
        { "detection", {}, "answers: model tiny-test-model at " + model.baseUrl() + " (found on this computer)" },
        { "OPENAI_BASE_URL", { "OPENAI_BASE_URL=" + model.baseUrl(), "OPENAI_API_KEY=sk-test-secret-0123" },
          "answers: model tiny-test-model at " + model.baseUrl() + " (OPENAI_BASE_URL, key from OPENAI_API_KEY)" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Detection looks at a port nobody listens on before the test server's.
        const auto ports = juce::String (c.environment.isEmpty() ? nobody + "," + juce::String (model.getPort()) : nobody);
        juce::ChildProcess process;
        const auto startUp = startUpText (process, devserviceCommand (home.path(), c.environment, { "--detect-ports", ports }));
        EXPECT_TRUE (startUp.contains (c.expected)) << startUp;

        // Counting first means each case checks exactly one new request.
        const auto before = model.chatRequests().size();
        const auto a = ask (originIn (startUp), true);
        EXPECT_EQ (a.text, modelText);
        const auto received = model.chatRequests();
        ASSERT_EQ (received.size(), before + 1);
        EXPECT_EQ (received.back().first["model"].toString(), testModel);
        // Detection has no key, so no Authorization header is sent and the recorded value is
        // empty.
        EXPECT_EQ (received.back().second, c.environment.isEmpty() ? "" : "Bearer sk-test-secret-0123");
        process.kill();
        EXPECT_FALSE (startUp.contains ("sk-test-secret")) << "the key was printed";
    }
}

// Each unusable setting must make the program exit with code 2 before it listens, print why, and
// never print the key. The cases are a non-http scheme, no scheme at all, a key file others can
// read, and a key going over plain http to another computer.
TEST (DevServiceUpstreamChoice, RefusesAnUnusableModelServerAtStartUp)
{
    TempDir home;
    const auto loose = privateFile (home.file ("loose.key"), "sk-loose-secret-0123", 0644);
    const auto tight = privateFile (home.file ("tight.key"), "sk-tight-secret-0123", 0600);

    struct Case { const char* name; juce::StringArray arguments; const char* message; };
    const Case cases[] = {
        { "not http", { "--upstream", "ftp://127.0.0.1:11434/v1" }, "is not an http:// or https:// address" },
        { "no scheme", { "--upstream", "127.0.0.1:11434/v1" }, "is not an http:// or https:// address" },
        { "key file others can read", { "--upstream", "http://127.0.0.1:11434/v1", "--upstream-key-file", loose.getFullPathName() },
          "can be read by other users (mode 0644); make it private with: chmod 600" },
        { "key in clear text to another computer", { "--upstream", "http://192.0.2.10:8080/v1", "--upstream-key-file", tight.getFullPathName() },
          "keys are sent only over https or to this computer" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runProcess (devserviceCommand (home.path(), {}, c.arguments));
        EXPECT_EQ (run.exitCode, 2u) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (run.output.contains ("listening on")) << run.output;
        EXPECT_FALSE (run.output.contains ("secret-0123")) << "the key was printed";
    }
}

// Three starts share one config home. The first saves the settings, the second uses them with no
// flags, and the third finds the file damaged, moves it aside and falls back to the local advisor.
TEST (DevServiceUpstreamChoice, SavedSettingsAreReadByLaterStartsAndADamagedFileIsSetAside)
{
    TestModelServer model;
    TempDir home;
    const auto key = privateFile (home.file ("model.key"), "sk-saved-secret-0123", 0600);
    const auto nobody = juce::String (refusedPort());
    // The settings live under the XDG_CONFIG_HOME that devserviceCommand sets.
    const auto settings = home.file ("tonehaven/upstream.json");

    {
        juce::ChildProcess process;
        const auto startUp = startUpText (process, devserviceCommand (home.path(), {},
            { "--upstream", model.baseUrl(), "--model", "second-model", "--upstream-key-file", key.getFullPathName(), "--save-settings" }));
        process.kill();
        EXPECT_TRUE (startUp.contains ("saved the model server settings to " + settings.getFullPathName())) << startUp;
    }
    struct stat info {};
    ASSERT_EQ (::stat (settings.getFullPathName().toRawUTF8(), &info), 0);
    // Masking with 0777 keeps only the permission bits. The saved file must be owner-only, like
    // the key file.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    const auto saved = JsonText::parse (settings.loadFileAsString());
    EXPECT_EQ (saved["url"].toString(), model.baseUrl());
    EXPECT_EQ (saved["model"].toString(), "second-model");
    EXPECT_EQ (saved["keyFile"].toString(), key.getFullPathName());
    // Only the key file's path is stored, never its contents.
    EXPECT_FALSE (settings.loadFileAsString().contains ("secret")) << "the key itself was saved";

    {
        juce::ChildProcess process;
        // The only detection port given is dead, so the only way to the model server is the saved
        // settings.
        const auto startUp = startUpText (process, devserviceCommand (home.path(), {}, { "--detect-ports", nobody }));
        EXPECT_TRUE (startUp.contains ("answers: model second-model at " + model.baseUrl() + " (the saved settings")) << startUp;
        const auto a = ask (originIn (startUp), false);
        process.kill();
        EXPECT_EQ (a.answeredBy, "model: second-model");
        ASSERT_FALSE (model.chatRequests().empty());
        EXPECT_EQ (model.chatRequests().back().second, "Bearer sk-saved-secret-0123");
    }

    // The JSON is cut off mid-object, so it cannot be parsed.
    const juce::String damaged = "{ \"url\": \"http://127.0.0.1:11434/v1\", \"model\": ";
    settings.replaceWithText (damaged);
    {
        juce::ChildProcess process;
        const auto startUp = startUpText (process, devserviceCommand (home.path(), {}, { "--detect-ports", nobody }));
        process.kill();
        EXPECT_TRUE (startUp.contains ("is damaged; it was moved to")) << startUp;
        EXPECT_TRUE (startUp.contains ("answers: the local advisor")) << startUp;
    }
    EXPECT_FALSE (settings.exists());
    // The suffix after "damaged-" changes from run to run, so a wildcard is used. Exactly one file
    // must be there, with the damaged text unchanged.
    const auto aside = settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, "upstream.json.damaged-*");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), damaged);
}
