#include "devservice/UpstreamForwarder.h"

#include "base/JsonText.h"
#include "service/ServiceEndpoints.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
    constexpr int connectLimitMs = 10000;
    // Once a stream has started, a model may pause long between pieces (a long think, a swap).
    constexpr time_t streamReadTimeoutSeconds = 300;
    // A stream's first line is waited for up to this many bytes; anything longer has started.
    constexpr size_t firstLineLimitBytes = 64 * 1024;

    void setTimeout (httplib::Client& client, int connectMs, int readMs)
    {
        client.set_connection_timeout ((time_t) (connectMs / 1000), (time_t) ((connectMs % 1000) * 1000));
        client.set_read_timeout ((time_t) (readMs / 1000), (time_t) ((readMs % 1000) * 1000));
    }

    juce::String secondsText (int ms)
    {
        return ms % 1000 == 0 ? juce::String (ms / 1000) : juce::String (ms / 1000.0, 1);
    }

    /** The upstream's answer headers a client acts on: when to try again, the request id to
        quote, and the rate-limit budget. */
    bool isRelayedHeader (const std::string& name)
    {
        const auto n = juce::String (name).toLowerCase();
        return n == "retry-after" || n == "x-request-id" || n.startsWith ("x-ratelimit-");
    }

    void relayHeaders (const httplib::Headers& from, httplib::Response& to)
    {
        for (auto& [name, value] : from)
            if (isRelayedHeader (name))
                to.set_header (name, value);
    }

    /** Why a plain chat-completions answer cannot be used; empty when it can. */
    juce::String completionProblem (const std::string& body)
    {
        const auto answer = JsonText::parse (juce::String::fromUTF8 (body.data(), (int) body.size()));
        if (answer.getDynamicObject() == nullptr || answer.isArray())
            return "its answer was not JSON";
        auto* choices = answer["choices"].getArray();
        if (choices == nullptr || choices->isEmpty())
            return "its answer had no choices";
        return {};
    }

    /** Why the start of an event stream cannot be used, judged on its first line; empty when it
        can. */
    juce::String streamStartProblem (const std::string& firstBytes)
    {
        auto text = juce::String::fromUTF8 (firstBytes.data(), (int) firstBytes.size()).trimStart();
        if (text.isEmpty())
            return "its answer was empty";
        const auto line = text.upToFirstOccurrenceOf ("\n", false, false).trimEnd();
        const bool complete = text.containsChar ('\n');
        for (auto* field : { ":", "event:", "id:", "retry:" })
            if (line.startsWith (field))
                return {};
        if (! line.startsWith ("data:"))
            return complete || line.length() >= 5 ? "its answer was not an event stream" : juce::String();
        if (! complete)
            return {};
        const auto payload = line.substring (5).trim();
        if (payload == "[DONE]")
            return "its answer was empty";
        const auto event = JsonText::parse (payload);
        if (event.getDynamicObject() == nullptr || event.isArray())
            return "its answer was not JSON";
        if (event["choices"].getArray() == nullptr)
            return "its answer had no choices";
        return {};
    }

    /** Wakes a client's request running on another thread by shutting its socket down (the
        library's own way to cancel). Kept out of line: the library takes its socket lock inside
        its shared object and releases it in code inlined here, which the thread sanitizer,
        told to ignore the library, would otherwise report (see sanitizers/tsan.supp). */
    [[gnu::noinline]] void stopFromAnotherThread (httplib::Client& client)
    {
        client.stop();
    }

    /** Carries one upstream event stream from the thread that reads it to the request thread
        that writes it to our client. */
    struct Relay
    {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::string> pieces;
        std::string firstBytes;          // the start of a 200 stream, until its first line is in
        std::string errorBody;
        std::string contentType;
        httplib::Headers headers;
        int status = 0;
        int error = 0;                   // httplib::Error of a request that got no answer
        bool headersIn = false;
        bool finished = false;
        bool abandoned = false;
        httplib::Client* client = nullptr;   // while the reader's request runs
        std::thread reader;

        bool firstLineIn() const
        {
            return firstBytes.find ('\n') != std::string::npos || firstBytes.size() >= firstLineLimitBytes;
        }

        /** Stops the reader, waking it from a read that may otherwise last minutes, and waits
            for it. */
        void join()
        {
            std::unique_lock<std::mutex> l (lock);
            abandoned = true;
            // The reader may be between making its client and connecting: stop again until done.
            while (! finished)
            {
                if (client != nullptr)
                    stopFromAnotherThread (*client);
                changed.wait_for (l, std::chrono::milliseconds (20));
            }
            l.unlock();
            if (reader.joinable())
                reader.join();
        }
    };
}

UpstreamForwarder::UpstreamForwarder (const juce::String& baseUrl, const juce::String& key, const juce::String& modelName,
                                      int limitMs, FindingsHook findingsHook)
    : apiKey (key), model (modelName), firstByteLimitMs (juce::jmax (1, limitMs)), findings (std::move (findingsHook))
{
    auto base = baseUrl.trim().trimCharactersAtEnd ("/");
    auto schemeEnd = base.indexOf ("://");
    auto pathStart = schemeEnd >= 0 ? base.indexOfChar (schemeEnd + 3, '/') : -1;
    origin = pathStart >= 0 ? base.substring (0, pathStart) : base;
    path = (pathStart >= 0 ? base.substring (pathStart) : juce::String()) + "/chat/completions";
}

juce::var UpstreamForwarder::adaptRequest (const juce::var& requestBody) const
{
    auto body = requestBody.clone();
    auto* o = body.getDynamicObject();
    if (o == nullptr)
        return body;

    if (model.isNotEmpty())
        o->setProperty ("model", model);

    if (o->hasProperty ("max_completion_tokens"))
        o->setProperty ("max_tokens", o->getProperty ("max_completion_tokens"));

    juce::Array<juce::var> messages;
    auto measurements = o->getProperty ("audio_measurements").toString();
    o->removeProperty ("audio_measurements");
    if (measurements.isNotEmpty())
    {
        auto content = "Measurements of the attached mix (the only numeric facts available):\n" + measurements;
        const auto extra = findings != nullptr ? findings (measurements).trim() : juce::String();
        if (extra.isNotEmpty())
            content << "\n\nFindings from these measurements:\n" << extra;

        auto* m = new juce::DynamicObject();
        m->setProperty ("role", "system");
        m->setProperty ("content", content);
        messages.add (juce::var (m));
    }

    if (auto* original = o->getProperty ("messages").getArray())
    {
        for (auto& message : *original)
        {
            // A model server cannot fetch our storage: an audio part becomes a short note.
            if (auto* parts = message["content"].getArray())
            {
                for (auto& part : *parts)
                {
                    if (part["type"].toString() != "input_audio")
                        continue;
                    auto* p = part.getDynamicObject();
                    auto note = "[An audio file was attached (" + part["input_audio"]["format"].toString()
                                + "); it cannot be played here. Use the measurements.]";
                    p->removeProperty ("input_audio");
                    p->setProperty ("type", "text");
                    p->setProperty ("text", note);
                }
            }
            messages.add (message);
        }
    }

    o->setProperty ("messages", messages);
    o->removeProperty ("modalities");
    return body;
}

juce::String UpstreamForwarder::modelFor (const juce::var& requestBody) const
{
    return model.isNotEmpty() ? model : requestBody["model"].toString();
}

juce::String UpstreamForwarder::connectionFailure (int error, double elapsedMs) const
{
    const auto kind = (httplib::Error) error;
    if (kind == httplib::Error::Connection)
        return ServiceEndpoints::isLoopbackAddress (origin) ? "connection refused" : "no connection";
    if (kind == httplib::Error::ConnectionTimeout)
        return "no connection within " + secondsText (juce::jmin (firstByteLimitMs, connectLimitMs)) + " s";
    if (kind == httplib::Error::SSLConnection || kind == httplib::Error::SSLServerVerification)
        return "no secure connection";
    return elapsedMs >= firstByteLimitMs - 1 ? "no answer within " + secondsText (firstByteLimitMs) + " s"
                                             : juce::String ("the connection closed without an answer");
}

juce::String UpstreamForwarder::fallbackNote (const Outcome& outcome) const
{
    return "_The model server at " + origin + " did not answer (" + outcome.failure + "); the local advisor answers instead._";
}

UpstreamForwarder::Outcome UpstreamForwarder::forward (const juce::var& requestBody, httplib::Response& res) const
{
    httplib::Client client (origin.toStdString());
    // A plain answer is written whole before its first byte; the limit covers all of it.
    setTimeout (client, juce::jmin (firstByteLimitMs, connectLimitMs), firstByteLimitMs);

    httplib::Headers headers;
    if (apiKey.isNotEmpty())
        headers.emplace ("Authorization", ("Bearer " + apiKey).toStdString());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto body = JsonText::toString (adaptRequest (requestBody)).toStdString();
    auto result = client.Post (path.toStdString(), headers, body, "application/json");
    if (! result)
        return { false, connectionFailure ((int) result.error(), juce::Time::getMillisecondCounterHiRes() - started), {} };
    if (result->status >= 500)
        return { false, "status " + juce::String (result->status), {} };
    if (result->status == 200)
        if (auto problem = completionProblem (result->body); problem.isNotEmpty())
            return { false, problem, {} };

    res.status = result->status;
    relayHeaders (result->headers, res);
    auto type = result->get_header_value ("Content-Type");
    res.set_content (result->body, type.empty() ? "application/json" : type);
    return { true, {}, modelFor (requestBody) };
}

UpstreamForwarder::Outcome UpstreamForwarder::forwardStreaming (const juce::var& requestBody, httplib::Response& res) const
{
    auto relay = std::make_shared<Relay>();

    httplib::Request request;
    request.method = "POST";
    request.path = path.toStdString();
    request.body = JsonText::toString (adaptRequest (requestBody)).toStdString();
    request.set_header ("Content-Type", "application/json");
    request.set_header ("Accept", "text/event-stream");
    if (apiKey.isNotEmpty())
        request.set_header ("Authorization", ("Bearer " + apiKey).toStdString());

    request.response_handler = [relay] (const httplib::Response& r)
    {
        std::lock_guard<std::mutex> l (relay->lock);
        relay->status = r.status;
        relay->contentType = r.get_header_value ("Content-Type");
        relay->headers = r.headers;
        relay->headersIn = true;
        relay->changed.notify_all();
        return ! relay->abandoned;
    };

    request.content_receiver = [relay] (const char* data, size_t length, uint64_t, uint64_t)
    {
        std::lock_guard<std::mutex> l (relay->lock);
        if (relay->abandoned)
            return false;
        if (relay->status == 200)
        {
            relay->pieces.emplace_back (data, length);
            if (! relay->firstLineIn())
                relay->firstBytes.append (data, juce::jmin (length, firstLineLimitBytes));
        }
        else
            relay->errorBody.append (data, length);
        relay->changed.notify_all();
        return true;
    };

    const auto connectMs = juce::jmin (firstByteLimitMs, connectLimitMs);
    relay->reader = std::thread ([relay, request, connectMs, server = origin.toStdString()]
    {
        httplib::Client client (server);
        setTimeout (client, connectMs, 0);
        client.set_read_timeout (streamReadTimeoutSeconds, 0);
        bool abandonedBeforeStart = false;
        {
            std::lock_guard<std::mutex> l (relay->lock);
            abandonedBeforeStart = relay->abandoned;
            relay->client = abandonedBeforeStart ? nullptr : &client;
        }
        auto result = abandonedBeforeStart ? httplib::Result (nullptr, httplib::Error::Canceled) : client.send (request);

        std::lock_guard<std::mutex> l (relay->lock);
        relay->client = nullptr;
        relay->error = result ? 0 : (int) result.error();
        relay->finished = true;
        relay->changed.notify_all();
    });

    // Waits for the headers and, for an accepted stream, its first line: enough to know the
    // answer has started and looks like one.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (firstByteLimitMs);
    std::unique_lock<std::mutex> l (relay->lock);
    relay->changed.wait_until (l, deadline, [&relay]
    {
        return relay->finished || (relay->headersIn && (relay->status != 200 || relay->firstLineIn()));
    });

    const auto fail = [&relay, &l] (const juce::String& why)
    {
        l.unlock();
        relay->join();
        return Outcome { false, why, {} };
    };

    if (! relay->headersIn)
        return fail (relay->finished ? connectionFailure (relay->error, juce::Time::getMillisecondCounterHiRes() - started)
                                     : "no answer within " + secondsText (firstByteLimitMs) + " s");
    if (relay->status >= 500)
        return fail ("status " + juce::String (relay->status));

    if (relay->status != 200)
    {
        // The model server's own refusal (a bad key, an unknown model) goes to the client as it is.
        relay->changed.wait_until (l, deadline, [&relay] { return relay->finished; });
        l.unlock();
        relay->join();
        relayHeaders (relay->headers, res);
        res.status = relay->status;
        res.set_content (relay->errorBody, "application/json");
        return { true, {}, modelFor (requestBody) };
    }

    const auto type = juce::String (relay->contentType);
    if (type.isNotEmpty() && ! type.containsIgnoreCase ("text/event-stream"))
        return fail ("its answer was not an event stream");
    if (relay->firstLineIn() || relay->finished)
        if (auto problem = streamStartProblem (relay->firstBytes); problem.isNotEmpty())
            return fail (problem);
    if (relay->firstBytes.empty())
        return fail ("no answer within " + secondsText (firstByteLimitMs) + " s");
    relayHeaders (relay->headers, res);
    l.unlock();

    res.set_chunked_content_provider (type.isNotEmpty() ? type.toStdString() : std::string ("text/event-stream"),
                                      [relay] (size_t, httplib::DataSink& sink)
    {
        std::unique_lock<std::mutex> lock (relay->lock);
        relay->changed.wait (lock, [&relay] { return ! relay->pieces.empty() || relay->finished; });

        while (! relay->pieces.empty())
        {
            auto piece = std::move (relay->pieces.front());
            relay->pieces.pop_front();
            lock.unlock();
            if (! sink.write (piece.data(), piece.size()))
                return false;
            lock.lock();
        }

        if (relay->finished)
            sink.done();
        return true;
    },
    [relay] (bool) { relay->join(); });
    return { true, {}, modelFor (requestBody) };
}
