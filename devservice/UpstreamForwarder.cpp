#include "devservice/UpstreamForwarder.h"

#include "base/JsonText.h"
#include "devservice/JsonBuild.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
    constexpr time_t connectTimeoutSeconds = 10;
    constexpr time_t readTimeoutSeconds = 300;

    std::string unreachableBody (const juce::String& origin)
    {
        return JsonText::toString (JsonBuild::error ("The model server at " + origin + " could not be reached", "server_error",
                                                     "upstream_unreachable")).toStdString();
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

    /** Carries one upstream event stream from the thread that reads it to the request thread
        that writes it to our client. */
    struct Relay
    {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::string> pieces;
        std::string errorBody;
        std::string contentType;
        httplib::Headers headers;
        int status = 0;
        bool headersIn = false;
        bool finished = false;
        bool abandoned = false;
        std::thread reader;

        void join()
        {
            {
                std::lock_guard<std::mutex> l (lock);
                abandoned = true;
            }
            if (reader.joinable())
                reader.join();
        }
    };
}

UpstreamForwarder::UpstreamForwarder (const juce::String& baseUrl, const juce::String& key, const juce::String& modelName)
    : apiKey (key), model (modelName)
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
        auto* m = new juce::DynamicObject();
        m->setProperty ("role", "system");
        m->setProperty ("content", "Measurements of the attached mix (the only numeric facts available):\n" + measurements);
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

void UpstreamForwarder::forward (const juce::var& requestBody, httplib::Response& res) const
{
    httplib::Client client (origin.toStdString());
    client.set_connection_timeout (connectTimeoutSeconds);
    client.set_read_timeout (readTimeoutSeconds);

    httplib::Headers headers;
    if (apiKey.isNotEmpty())
        headers.emplace ("Authorization", ("Bearer " + apiKey).toStdString());

    auto body = JsonText::toString (adaptRequest (requestBody)).toStdString();
    auto result = client.Post (path.toStdString(), headers, body, "application/json");
    if (! result)
    {
        res.status = 502;
        res.set_content (unreachableBody (origin), "application/json");
        return;
    }

    res.status = result->status;
    relayHeaders (result->headers, res);
    auto type = result->get_header_value ("Content-Type");
    res.set_content (result->body, type.empty() ? "application/json" : type);
}

void UpstreamForwarder::forwardStreaming (const juce::var& requestBody, httplib::Response& res) const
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
            relay->pieces.emplace_back (data, length);
        else
            relay->errorBody.append (data, length);
        relay->changed.notify_all();
        return true;
    };

    relay->reader = std::thread ([relay, request, server = origin.toStdString()]
    {
        httplib::Client client (server);
        client.set_connection_timeout (connectTimeoutSeconds);
        client.set_read_timeout (readTimeoutSeconds);
        client.send (request);

        std::lock_guard<std::mutex> l (relay->lock);
        relay->finished = true;
        relay->changed.notify_all();
    });

    {
        std::unique_lock<std::mutex> l (relay->lock);
        relay->changed.wait (l, [&relay] { return relay->headersIn || relay->finished; });
        relayHeaders (relay->headers, res);
        if (relay->status != 200)
        {
            l.unlock();
            relay->reader.join();
            res.status = relay->status == 0 ? 502 : relay->status;
            res.set_content (relay->status == 0 ? unreachableBody (origin) : relay->errorBody, "application/json");
            return;
        }
    }

    auto type = relay->contentType.empty() ? std::string ("text/event-stream") : relay->contentType;
    res.set_chunked_content_provider (type, [relay] (size_t, httplib::DataSink& sink)
    {
        std::unique_lock<std::mutex> l (relay->lock);
        relay->changed.wait (l, [&relay] { return ! relay->pieces.empty() || relay->finished; });

        while (! relay->pieces.empty())
        {
            auto piece = std::move (relay->pieces.front());
            relay->pieces.pop_front();
            l.unlock();
            if (! sink.write (piece.data(), piece.size()))
                return false;
            l.lock();
        }

        if (relay->finished)
            sink.done();
        return true;
    },
    [relay] (bool) { relay->join(); });
}
