/*
 * Runs a local HTTP server on cpp-httplib that stands in for the remote service during development
 * and tests. Each request first passes screen(), which checks the method, the bearer token and the
 * declared body size before any body is read. Handlers then call preamble(), which records the
 * request and answers with the next scripted reply queued for that path, if there is one.
 * Otherwise the real work runs: chat comes from an upstream model server when configured and from
 * LocalAnswerWriter otherwise, uploads go through UploadSlots and crash reports go to
 * CrashReportSink. One mutex guards recordings, scripts, accepted tokens and pacing, and stop()
 * sets stopping so that pauses and streams end early.
 */
#include "devservice/DevService.h"

#include "base/JsonText.h"
#include "devservice/JsonBuild.h"
#include "advisor/MeasurementReader.h"
#include "advisor/MixAdvisor.h"
#include "devservice/LocalAnswerWriter.h"
#include "devservice/TrendingSample.h"
#include "devservice/UploadSlots.h"
#include "devservice/UpstreamForwarder.h"
#include "service/AnswerOrigin.h"
#include "service/OpenAIClient.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    constexpr const char* chatPath = "/api/chat";
    constexpr const char* compatibleChatPath = "/v1/chat/completions";
    constexpr const char* uploadUrlPath = "/api/audio/upload-url";
    constexpr const char* searchPath = "/api/plugin/search";
    constexpr const char* crashReportPath = "/api/plugin/crash-report";
    constexpr const char* modelsPath = "/v1/models";
    constexpr const char* trendingPath = "/api/plugin/trending";
    constexpr const char* versionCheckPath = "/api/plugin/version-check";
    constexpr const char* healthPath = "/health";
    // The model local answers are written as when the request names none.
    constexpr const char* defaultModel = "gpt-4o-mini";
    // Caps both the size an upload URL can be requested for and the server's payload limit, at 512
    // MiB.
    constexpr juce::int64 maxUploadBytes = 512LL * 1024 * 1024;
    // Enough workers that idle or slowly-sending clients, which each hold one until the short
    // read time-out frees it, leave room for everybody else.
    constexpr int serverThreads = 256;
    // The read time-out also bounds how long a silent or slow client holds one of the worker
    // threads.
    constexpr int readTimeoutSeconds = 2;
    // JSON routes refuse a declared Content-Length above 4 MiB during screening, before the body
    // is read.
    constexpr size_t maxJsonBodyBytes = 4 * 1024 * 1024;
    // Past 512 recordings the oldest is dropped, and each recorded body is cut to 1 MiB.
    constexpr size_t maxRecordedRequests = 512;
    constexpr size_t maxRecordedBodyBytes = 1024 * 1024;

    // Builds the JSON error object, with its error type derived from the status by JsonBuild.
    std::string errorBody (int status, const juce::String& message, const juce::var& code = {}, const juce::var& param = {})
    {
        return JsonText::toString (JsonBuild::error (message, JsonBuild::errorTypeFor (status), code, param)).toStdString();
    }

    /** The method each route answers; any other method on these paths is refused with 405. */
    struct Route
    {
        const char* path;
        const char* method;
        bool prefix;
    };

    // Prefix routes cover every path below their root plus a slash. HEAD is also allowed wherever
    // GET is.
    const Route routes[] = {
        { chatPath, "POST", false },          { compatibleChatPath, "POST", false },
        { uploadUrlPath, "POST", false },     { searchPath, "POST", false },
        { crashReportPath, "POST", false },   { modelsPath, "GET", false },
        { DevService::uploadTargetPath, "PUT", true },
        { trendingPath, "GET", false },       { TrendingSample::imagesPath, "GET", true },
        { healthPath, "GET", false },
    };

    // The first match wins. A prefix route needs the path to continue past a slash, so for prefix
    // "/x" the bare path "/x" matches no route.
    const Route* routeFor (const juce::String& path)
    {
        for (auto& r : routes)
            if (r.prefix ? path.startsWith (juce::String (r.path) + "/") : path == r.path)
                return &r;
        return nullptr;
    }

    /** Why a chat body cannot be answered, with the parameter at fault; empty when it can. */
    std::pair<juce::String, juce::String> chatBodyProblem (const juce::var& body)
    {
        // (an array counts as an object to juce::var)
        if (body.getDynamicObject() == nullptr)
            return { "The body must be a JSON object", {} };
        // A missing messages field reads as void, whose getArray is null.
        auto* messages = body["messages"].getArray();
        if (messages == nullptr)
            return { "\"messages\" must be an array of message objects", "messages" };
        if (messages->isEmpty())
            return { "\"messages\" must not be empty", "messages" };
        // Only the first bad message is reported: with an object followed by a string, the error
        // names messages[1].
        for (int i = 0; i < messages->size(); ++i)
        {
            const auto& m = messages->getReference (i);
            const auto param = "messages[" + juce::String (i) + "]";
            if (m.getDynamicObject() == nullptr)
                return { param + " must be an object", param };
            if (! m["role"].isString())
                return { param + ".role must be a string", param + ".role" };
        }
        return {};
    }

    /** Titles and hidden summaries: requests the client makes for itself, whose answers are
        stored as they come and must not carry a note for the reader. */
    bool isInternalRequest (const juce::var& body, const httplib::Request& req)
    {
        // The presence of the internal-request header is enough, whatever its value.
        if (req.has_header ("X-Tonehaven-Internal"))
            return true;
        auto* messages = body["messages"].getArray();
        // Without the header, a request counts as internal when its first message is the system
        // prompt used for titles.
        return messages != nullptr && ! messages->isEmpty() && (*messages)[0]["role"].toString() == "system"
               && (*messages)[0]["content"].toString() == OpenAIClient::titleSystemPrompt();
    }

    juce::StringPairArray headersOf (const httplib::Request& req)
    {
        juce::StringPairArray headers;
        // Repeated header names are joined with commas in arrival order: two Accept headers a and
        // b give "a,b".
        for (auto& [name, value] : req.headers)
        {
            // cpp-httplib stores the peer's addresses among the headers.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            auto key = juce::String (name);
            auto previous = headers.getValue (key, {});
            headers.set (key, previous.isNotEmpty() ? previous + "," + juce::String (value) : juce::String (value));
        }
        return headers;
    }

    // The answer this server thread's current request got from a script: sent exactly as
    // scripted, an empty error body included (the error handler leaves it alone).
    thread_local const httplib::Response* scriptedResponse = nullptr;

    // Shared between a response and its chunk provider, which cpp-httplib calls after the handler
    // has returned; next indexes the first chunk not yet sent.
    struct ChunkCursor
    {
        std::vector<DevService::Chunk> chunks;
        size_t next = 0;
    };
}

//==============================================================================
DevService::ScriptedReply DevService::ScriptedReply::withStatus (int status)
{
    ScriptedReply r;
    r.status = status;
    // A scripted 2xx only applies its delay, then lets the normal handler answer; any other status
    // answers at once with an error body.
    if (status >= 200 && status <= 299)
        r.useDefaultHandler = true;
    else
        r.body = errorBody (status, "Scripted status " + juce::String (status));
    return r;
}

DevService::ScriptedReply DevService::ScriptedReply::eventStream (const juce::StringArray& payloads, bool withDone,
                                                                  int delayBetweenMs)
{
    ScriptedReply r;
    r.contentType = "text/event-stream";
    // Each payload becomes one server-sent event, and only the first chunk starts without delay.
    // Payloads a and b with a delay of 50 and withDone give chunks delayed 0, 50 and 50 ms.
    for (auto& p : payloads)
        r.chunks.push_back ({ ("data: " + p + "\n\n").toStdString(), r.chunks.empty() ? 0 : delayBetweenMs });
    if (withDone)
        r.chunks.push_back ({ "data: [DONE]\n\n", r.chunks.empty() ? 0 : delayBetweenMs });
    return r;
}

std::vector<DevService::Chunk> DevService::splitAt (const std::string& bytes, const std::vector<size_t>& offsets, int delayMs)
{
    std::vector<Chunk> chunks;
    size_t from = 0;
    for (auto offset : offsets)
    {
        // Offsets are clamped between the previous cut and the end, so out-of-order or oversized
        // offsets give empty chunks rather than failing. Splitting "abcdef" at {2, 4} gives "ab",
        // "cd", "ef"; at {4, 2} it gives "abcd", "", "ef".
        offset = juce::jlimit (from, bytes.size(), offset);
        chunks.push_back ({ bytes.substr (from, offset - from), chunks.empty() ? 0 : delayMs });
        from = offset;
    }
    // The rest after the last offset becomes a final chunk, which is empty when the last offset
    // was the end.
    chunks.push_back ({ bytes.substr (from), chunks.empty() ? 0 : delayMs });
    return chunks;
}

//==============================================================================
struct DevService::Impl
{
    explicit Impl (Options o) : options (std::move (o))
    {
        // A model server gets the advisor's findings beside the figures, so that a small local
        // model starts from what the measurements already say.
        if (options.upstreamFindings == nullptr)
            options.upstreamFindings = [] (const juce::String& measurements)
            {
                return Tonehaven::MixAdvisor::compactFindings (Tonehaven::MeasurementReader::read (measurements));
            };
        // With no upstream URL, every chat is answered locally.
        if (options.upstreamUrl.isNotEmpty())
            upstream = std::make_unique<UpstreamForwarder> (options.upstreamUrl, options.upstreamKey, options.upstreamModel,
                                                            options.upstreamFirstByteLimitMs, options.upstreamFindings);
    }

    //==============================================================================
    bool pause (int ms)
    {
        // Sleeps in slices of at most 20 ms, so a stop is noticed within about that long. Returns
        // true when the full time has passed and false when stopping cuts it short. A time of zero
        // or less returns true at once unless stopping is already set.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + ms;
        while (! stopping.load())
        {
            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds ((int) juce::jmin (20.0, left)));
        }
        return false;
    }

    void record (const httplib::Request& req, std::string body, bool complete)
    {
        {
            std::lock_guard<std::mutex> l (lock);
            // With recording off, nothing is kept and no waiter is woken.
            if (! recording)
                return;
            if (body.size() > maxRecordedBodyBytes)
                body.resize (maxRecordedBodyBytes);
            requests.push_back ({ req.method, req.path, headersOf (req), std::move (body), complete });
            // The list is at most one over the cap at a time, so erasing the front keeps the 512
            // newest.
            if (requests.size() > maxRecordedRequests)
                requests.erase (requests.begin());
        }
        // Notified after the lock is released; this wakes waitForRequests to recount.
        recorded.notify_all();
    }

    bool hasScript (const juce::String& key) const
    {
        std::lock_guard<std::mutex> l (lock);
        auto it = scripts.find (key);
        return it != scripts.end() && ! it->second.empty();
    }

    /** Runs when the headers are in and before any body is read: refuses what would only be
        read to be thrown away (no token, a body larger than the route takes). */
    httplib::Server::HandlerResponse screen (const httplib::Request& req, httplib::Response& res)
    {
        using Handled = httplib::Server::HandlerResponse;
        // Server threads are reused, so the pointer is cleared for each request; otherwise it
        // would still refer to an earlier response on this thread.
        scriptedResponse = nullptr;
        const auto path = juce::String (req.path);
        // A refused request is recorded with the body it never got to send.
        auto refuse = [this, &req, &res] (int status, const juce::String& message)
        {
            record (req, {}, false);
            sendError (res, status, message);
            return Handled::Handled;
        };
        // A missing or non-numeric Content-Length counts as 0; a negative one becomes a huge
        // size_t and is refused as too large.
        const auto length = req.has_header ("Content-Length") ? (size_t) juce::String (req.get_header_value ("Content-Length")).getLargeIntValue()
                                                               : (size_t) 0;

        if (auto* route = routeFor (path))
        {
            const auto method = juce::String (req.method);
            // Any method other than the route's own (or HEAD where the route takes GET) gets 405,
            // with an Allow header naming that one method.
            const bool allowed = method == route->method || (method == "HEAD" && juce::String (route->method) == "GET");
            if (! allowed)
            {
                res.set_header ("Allow", route->method);
                return refuse (405, "Method " + method + " is not allowed on " + path);
            }
        }

        if (path.startsWith (juce::String (uploadTargetPath) + "/"))
        {
            // A queued script takes over the upload path, so the announced-size checks are skipped
            // and the script decides the answer.
            if (hasScript (uploadTargetPath))
                return Handled::Unhandled;
            // The slot id is the last path segment; an unknown or already used id has no announced
            // size.
            const auto declared = uploadSlots.announcedSize (path.fromLastOccurrenceOf ("/", false, false));
            if (! declared.has_value())
                return refuse (404, "Unknown or used upload address");
            // Only a declared length can be compared here; a body without one is checked as it is
            // read in handleUploadPut.
            if (length > *declared)
                return refuse (413, "The upload is larger than the size it was announced with");
            return Handled::Unhandled;
        }

        // On the JSON routes, the token and size are checked only when no script is queued, so a
        // script can answer even an unauthorised request.
        for (auto* route : { chatPath, compatibleChatPath, uploadUrlPath, searchPath, crashReportPath, modelsPath })
            if (path == route)
            {
                if (hasScript (route))
                    return Handled::Unhandled;
                if (! isAuthorised (req))
                    return refuse (401, "Missing or unknown bearer token");
                // On these routes, a Transfer-Encoding body without a Content-Length is refused,
                // because its size cannot be known before it is read.
                if (length > maxJsonBodyBytes || (length == 0 && req.has_header ("Transfer-Encoding")))
                    return refuse (413, "The request body is too large");
            }
        return Handled::Unhandled;
    }

    // Each script for a key is used once, in the order the scripts were added.
    std::optional<ScriptedReply> takeScript (const juce::String& key)
    {
        std::lock_guard<std::mutex> l (lock);
        auto it = scripts.find (key);
        if (it == scripts.end() || it->second.empty())
            return std::nullopt;
        auto reply = std::move (it->second.front());
        it->second.pop_front();
        return reply;
    }

    /** Answers with a script; false when the script hands the request to the normal handler. */
    bool answerWithScript (ScriptedReply reply, httplib::Response& res)
    {
        // The delay runs even for a reply that hands the request over to the normal handler.
        pause (reply.delayBeforeHeadersMs);
        if (reply.useDefaultHandler)
            return false;

        // Marks this response as scripted, so the error handler leaves an empty error body as it
        // is.
        scriptedResponse = &res;
        res.status = reply.status;
        for (auto& key : reply.headers.getAllKeys())
            res.set_header (key.toStdString(), reply.headers[key].toStdString());

        if (reply.chunks.empty())
        {
            auto type = reply.contentType.isNotEmpty() ? reply.contentType : juce::String ("application/json");
            res.set_content (reply.body, type.toStdString());
            return true;
        }

        auto type = reply.contentType.isNotEmpty() ? reply.contentType : juce::String ("text/event-stream");
        auto cursor = std::make_shared<ChunkCursor>();
        cursor->chunks = std::move (reply.chunks);
        // Each call sends at most one chunk, and the stream is closed in the same call that sends
        // the last one. Returning false ends the response early: either stop() cut a pause short,
        // or the client stopped reading, which is counted in abandonedStreams.
        res.set_chunked_content_provider (type.toStdString(), [this, cursor] (size_t, httplib::DataSink& sink)
        {
            if (cursor->next < cursor->chunks.size())
            {
                auto& chunk = cursor->chunks[cursor->next++];
                if (! pause (chunk.delayBeforeMs))
                    return false;
                // An empty chunk sends nothing but still spends its delay.
                if (! chunk.bytes.empty() && ! sink.write (chunk.bytes.data(), chunk.bytes.size()))
                {
                    ++abandonedStreams;
                    return false;
                }
            }
            if (cursor->next >= cursor->chunks.size())
                sink.done();
            return true;
        });
        return true;
    }

    bool isAuthorised (const httplib::Request& req) const
    {
        // The scheme's name is case-insensitive.
        auto header = juce::String (req.get_header_value ("Authorization")).trim();
        // Only the scheme word is compared without regard to case: "bearer abc" and "Bearer abc"
        // both go on to the token check.
        if (! header.upToFirstOccurrenceOf (" ", false, false).equalsIgnoreCase ("Bearer"))
            return false;

        auto token = header.fromFirstOccurrenceOf (" ", false, false).trim();
        // Tokens the auth service issued are accepted first. Otherwise the configured list is read
        // under the lock, since addAcceptedToken may change it at the same time.
        if (auth.isAccessTokenValid (token))
            return true;
        std::lock_guard<std::mutex> l (lock);
        // An empty token is never accepted from the list.
        return token.isNotEmpty() && options.acceptedTokens.contains (token);
    }

    static void sendError (httplib::Response& res, int status, const juce::String& message, const juce::var& code = {},
                           const juce::var& param = {})
    {
        res.status = status;
        // A 401 without a code of its own gets invalid_api_key, through one recursive call with
        // the code set.
        if (status == 401 && code.isVoid())
            return sendError (res, status, message, "invalid_api_key", param);
        res.set_content (errorBody (status, message, code, param), "application/json");
    }

    juce::String originFor (const httplib::Request& req) const
    {
        // The client reaches us under the name it used; take it when it looks like host:port.
        auto host = juce::String (req.get_header_value ("Host"));
        // Only characters of host names, IPv4 or bracketed IPv6 addresses and ports pass. Any
        // other Host header falls back to the configured host and the bound port.
        if (host.isNotEmpty() && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]"))
            return "http://" + host;
        return "http://" + options.host + ":" + juce::String (port);
    }

    /** Common start of every route: record, then a scripted answer or the bearer check. True
        when the request has been answered. */
    bool preamble (const httplib::Request& req, httplib::Response& res, const juce::String& scriptKey, bool needsToken)
    {
        // Recording comes first, so scripted answers and token refusals appear in getRequests as
        // well.
        record (req, req.body, true);

        // A script that hands over (a 2xx status) is still used up, and the request then goes on
        // to the token check.
        if (auto script = takeScript (scriptKey))
            if (answerWithScript (std::move (*script), res))
                return true;

        if (needsToken && ! isAuthorised (req))
        {
            sendError (res, 401, "Missing or unknown bearer token");
            return true;
        }
        return false;
    }

    //==============================================================================
    void handleChat (const httplib::Request& req, httplib::Response& res, const juce::String& scriptKey)
    {
        if (preamble (req, res, scriptKey, true))
            return;

        auto body = JsonText::parse (juce::String::fromUTF8 (req.body.data(), (int) req.body.size()));
        // An empty problem means the body is usable; param names the offending field for the
        // error's param.
        const auto [problem, param] = chatBodyProblem (body);
        if (problem.isNotEmpty())
        {
            sendError (res, 400, problem, {}, param.isNotEmpty() ? juce::var (param) : juce::var());
            return;
        }

        // A missing or false stream field means the answer is sent in one piece.
        const bool stream = (bool) body["stream"];

        juce::String fallbackNote;
        if (upstream != nullptr)
        {
            // The forwarder writes to res itself when it answers. When it does not, its note
            // explaining the fallback is kept for the local answer.
            const auto outcome = stream ? upstream->forwardStreaming (body, res) : upstream->forward (body, res);
            if (outcome.answered)
            {
                res.set_header ("x-tonehaven-mode", "upstream");
                res.set_header (AnswerOrigin::headerName, AnswerOrigin::forModel (outcome.model).toStdString());
                return;
            }
            fallbackNote = upstream->fallbackNote (outcome);
        }

        // storedSize lets the local writer learn the size of an upload that the chat refers to by
        // its storage path.
        auto answer = LocalAnswerWriter::write (body, headersOf (req), [this] (const juce::String& path)
        {
            return uploadSlots.storedSize (path);
        });
        // The note goes before prose answers only: not before a web search tool call, and not
        // before internal requests, whose text is stored as it comes.
        if (fallbackNote.isNotEmpty() && answer.webSearchQuery.isEmpty() && ! isInternalRequest (body, req))
            answer.text = fallbackNote + "\n\n" + answer.text;
        res.set_header ("x-tonehaven-mode", answer.mode.toStdString());
        res.set_header (AnswerOrigin::headerName, AnswerOrigin::localAdvisor);

        const auto identity = LocalAnswerWriter::Identity::make (body["model"].toString().isNotEmpty() ? body["model"].toString()
                                                                                                      : juce::String (defaultModel));
        // Token counts estimate about four bytes or characters per token and are never below 1. A
        // 10-byte body reports 2 prompt tokens; a 2-byte body reports 1.
        const int promptTokens = juce::jmax (1, (int) req.body.size() / 4);
        const int completionTokens = juce::jmax (1, (answer.text.length() + answer.webSearchQuery.length()) / 4);
        const LocalAnswerWriter::Usage usage { promptTokens, completionTokens };
        // Streams end with usage only for clients that ask for it.
        const auto streamUsage = (bool) body["stream_options"]["include_usage"] ? std::optional<LocalAnswerWriter::Usage> (usage)
                                                                                : std::nullopt;

        if (! stream)
        {
            // A search query is answered as a tool call instead of text.
            auto reply = answer.webSearchQuery.isNotEmpty() ? LocalAnswerWriter::toolCallCompletion (answer.webSearchQuery, identity, usage)
                                                            : LocalAnswerWriter::completionObject (answer.text, identity, usage);
            res.set_content (JsonText::toString (reply).toStdString(), "application/json");
            return;
        }

        if (answer.webSearchQuery.isNotEmpty())
        {
            // The tool-call events go out through the scripted event-stream path.
            answerWithScript (ScriptedReply::eventStream (LocalAnswerWriter::toolCallEvents (answer.webSearchQuery, identity, streamUsage)), res);
            return;
        }

        auto cursor = std::make_shared<ChunkCursor>();
        // Each event waits streamDelayMs before it is sent, the first one included; [DONE] follows
        // the last event without delay.
        for (auto& event : LocalAnswerWriter::streamEvents (answer.text, identity, streamUsage))
            cursor->chunks.push_back ({ ("data: " + event + "\n\n").toStdString(), options.streamDelayMs });
        cursor->chunks.push_back ({ "data: [DONE]\n\n", 0 });

        res.set_header ("Cache-Control", "no-cache");
        res.set_chunked_content_provider ("text/event-stream", [this, cursor] (size_t, httplib::DataSink& sink)
        {
            // Each call sends one chunk. The list holds at least the [DONE] chunk, and sink.done()
            // closes the stream right after the last chunk.
            auto& chunk = cursor->chunks[cursor->next++];
            if (! pause (chunk.delayBeforeMs))
                return false;
            if (! sink.write (chunk.bytes.data(), chunk.bytes.size()))
            {
                ++abandonedStreams;
                return false;
            }
            if (cursor->next >= cursor->chunks.size())
                sink.done();
            return true;
        });
    }

    /** The models list of chat-completions servers, naming the model answers come from. */
    void handleModels (const httplib::Request& req, httplib::Response& res)
    {
        if (preamble (req, res, modelsPath, true))
            return;

        // The upstream model is named only when an upstream exists and has a model configured.
        const auto model = upstream != nullptr && options.upstreamModel.isNotEmpty() ? options.upstreamModel : juce::String (defaultModel);
        // created is the server's start time in seconds, the same on every call.
        auto entry = JsonBuild::object ({ { "id", model }, { "object", "model" }, { "created", startedAt },
                                          { "owned_by", upstream != nullptr ? "upstream" : "tonehaven-local" } });
        auto reply = JsonBuild::object ({ { "object", "list" }, { "data", JsonBuild::array ({ entry }) } });
        res.set_content (JsonText::toString (reply).toStdString(), "application/json");
    }

    void handleUploadUrl (const httplib::Request& req, httplib::Response& res)
    {
        if (preamble (req, res, uploadUrlPath, true))
            return;

        auto body = JsonText::parse (juce::String::fromUTF8 (req.body.data(), (int) req.body.size()));
        auto format = body["format"].toString();
        auto size = (juce::int64) body["sizeBytes"];

        // Format is checked before size, so a request with both a bad format and a bad size gets
        // 400, not 413.
        if (format != "mp3" && format != "wav")
            return sendError (res, 400, "Unsupported audio format: only mp3 and wav are accepted");
        // A missing, zero or negative size is refused as 413, along with any size above 512 MiB.
        if (size <= 0 || size > maxUploadBytes)
            return sendError (res, 413, "The file is too large to upload");

        // A random name of 32 hex digits keeps storage paths distinct. The id that UploadSlots
        // returns, not this path, goes into the upload URL.
        auto path = "audio/" + juce::Uuid().toDashedString().removeCharacters ("-") + "." + format;
        const auto id = uploadSlots.open (path, (size_t) size);

        auto reply = JsonBuild::object ({ { "uploadUrl", originFor (req) + uploadTargetPath + "/" + id }, { "path", path } });
        res.set_content (JsonText::toString (reply).toStdString(), "application/json");
    }

    void handleUploadPut (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
    {
        // The pacing values are copied once under the lock, so a change made during an upload
        // applies from the next upload.
        int paceBytes = 0, paceDelay = 0;
        {
            std::lock_guard<std::mutex> l (lock);
            paceBytes = uploadPaceBytes;
            paceDelay = uploadPaceDelayMs;
        }

        // Without a known slot, which is possible only when a script took over screening, the
        // bound is the 512 MiB cap.
        const auto declared = uploadSlots.announcedSize (juce::String (req.path).fromLastOccurrenceOf ("/", false, false))
                                  .value_or ((size_t) maxUploadBytes);

        std::string bytes;
        size_t sincePause = 0;
        bool tooLarge = false;
        // The reader reports an incomplete body when the callback stops it: because the body was
        // too large, because stopping was set, or because stop() cut a pause short.
        const bool complete = reader ([&] (const char* data, size_t length)
        {
            // A body sent without its length stops being read once it passes the announced size.
            if (bytes.size() + length > declared)
            {
                tooLarge = true;
                return false;
            }
            bytes.append (data, length);
            sincePause += length;
            // With pacing of 1000 bytes and 50 ms, reading waits 50 ms each time at least 1000
            // bytes have arrived since the last pause; the server chooses the piece sizes, so a
            // pause may come after more than 1000.
            if (paceBytes > 0 && paceDelay > 0 && sincePause >= (size_t) paceBytes)
            {
                sincePause = 0;
                return pause (paceDelay);
            }
            return ! stopping.load();
        });

        // The received bytes are recorded even when the upload then fails.
        record (req, bytes, complete);
        if (tooLarge)
            return sendError (res, 413, "The upload is larger than the size it was announced with");
        if (! complete)
            return sendError (res, 400, "The upload was not completed");

        // A script is consulted only after the whole body has been read, so it answers a complete
        // upload.
        if (auto script = takeScript (uploadTargetPath))
            if (answerWithScript (std::move (*script), res))
                return;

        // store fails for an unknown or already used id, which gives the 404 here.
        if (! uploadSlots.store (juce::String (req.path).fromLastOccurrenceOf ("/", false, false), std::move (bytes)))
            return sendError (res, 404, "Unknown or used upload address");
        res.status = 200;
        res.set_content ("{}", "application/json");
    }

    void handleSearch (const httplib::Request& req, httplib::Response& res)
    {
        if (preamble (req, res, searchPath, true))
            return;

        auto body = JsonText::parse (juce::String::fromUTF8 (req.body.data(), (int) req.body.size()));
        if (! body.isObject() || body["query"].toString().trim().isEmpty())
            return sendError (res, 400, "A search needs a \"query\"");

        // max_results is clamped to 1..10, and a missing value becomes 1; include_answer counts
        // only when it is a string.
        auto reply = LocalAnswerWriter::searchAnswer (body["query"].toString(), juce::jlimit (1, 10, (int) body["max_results"]),
                                                      body["include_answer"].isString());
        res.set_content (JsonText::toString (reply).toStdString(), "application/json");
    }

    void handleVersionCheck (const httplib::Request& req, httplib::Response& res)
    {
        // Version checks and package downloads need no token.
        if (preamble (req, res, versionCheckPath, false))
            return;
        res.set_content (updates.verdict (req.get_param_value ("version"), req.get_param_value ("os"), originFor (req)),
                         "application/json");
    }

    void handlePackage (const httplib::Request& req, httplib::Response& res)
    {
        // The full package path is the script key, so each package can be scripted on its own.
        if (preamble (req, res, req.path, false))
            return;
        std::string bytes;
        if (! updates.package (juce::String (req.path).fromLastOccurrenceOf ("/", false, false), bytes))
            return sendError (res, 404, "Unknown package");
        res.set_content (std::move (bytes), "application/gzip");
    }

    void handleCrashReport (const httplib::Request& req, httplib::Response& res)
    {
        // Crash reports need a token, like the other JSON routes.
        if (preamble (req, res, crashReportPath, true))
            return;

        // The sink's status and body go out unchanged, its 400 refusal included.
        auto reply = crashReports.receive (req.body);
        res.status = reply.status;
        res.set_content (reply.body, "application/json");
    }

    void handleAuth (const httplib::Request& req, httplib::Response& res, const juce::String& scriptKey)
    {
        if (preamble (req, res, scriptKey, false))
            return;
        // Query parameters are copied into request.query below; the headers, body and origin go in
        // as received.
        LocalAuthService::Request request { req.method, req.path, {}, headersOf (req), req.body, originFor (req) };
        for (auto& [name, value] : req.params)
            request.query.set (juce::String::fromUTF8 (name.c_str()), juce::String::fromUTF8 (value.c_str()));
        auto reply = auth.handle (request);
        res.status = reply.status;
        res.set_content (reply.body, reply.contentType.toStdString());
    }

    void installRoutes()
    {
        // Sets a pool of 256 worker threads; with the 2-second read time-out, a stalled client
        // gives its thread back quickly.
        server.new_task_queue = [] { return new httplib::ThreadPool (serverThreads); };
        server.set_read_timeout (readTimeoutSeconds, 0);
        server.set_keep_alive_timeout (readTimeoutSeconds);
        // The payload limit matches the upload cap; the smaller limit for JSON routes comes from
        // screen().
        server.set_payload_max_length ((size_t) maxUploadBytes);
        server.set_pre_routing_handler ([this] (const httplib::Request& req, httplib::Response& res) { return screen (req, res); });
        // Unknown paths, and any other error without a body of its own, answer in JSON too.
        server.set_error_handler (httplib::Server::HandlerWithResponse ([] (const httplib::Request& req, httplib::Response& res)
        {
            // A response that already has a body, a stream or a scripted answer passes through
            // unchanged; only bodiless errors get a JSON body here.
            if (! res.body.empty() || res.content_provider_ != nullptr || &res == scriptedResponse)
                return httplib::Server::HandlerResponse::Unhandled;
            const auto message = res.status == 404 ? "Unknown path: " + juce::String (req.method) + " " + juce::String (req.path)
                                                   : "Request failed with status " + juce::String (res.status);
            // A 404 gets the code unknown_url; other statuses get no code.
            res.set_content (errorBody (res.status, message, res.status == 404 ? juce::var ("unknown_url") : juce::var()),
                             "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));

        server.Post (chatPath, [this] (const httplib::Request& req, httplib::Response& res) { handleChat (req, res, chatPath); });
        server.Post (compatibleChatPath, [this] (const httplib::Request& req, httplib::Response& res) { handleChat (req, res, compatibleChatPath); });
        server.Post (uploadUrlPath, [this] (const httplib::Request& req, httplib::Response& res) { handleUploadUrl (req, res); });
        server.Post (searchPath, [this] (const httplib::Request& req, httplib::Response& res) { handleSearch (req, res); });
        server.Post (crashReportPath, [this] (const httplib::Request& req, httplib::Response& res) { handleCrashReport (req, res); });
        server.Get (versionCheckPath, [this] (const httplib::Request& req, httplib::Response& res) { handleVersionCheck (req, res); });
        // Package names after the downloads path must match letters, digits, dot, underscore and
        // dash.
        server.Get (std::string (UpdateOffer::downloadsPath) + "[A-Za-z0-9._-]+", [this] (const httplib::Request& req, httplib::Response& res) { handlePackage (req, res); });
        server.Get (modelsPath, [this] (const httplib::Request& req, httplib::Response& res) { handleModels (req, res); });
        for (auto& route : LocalAuthService::routes())
        {
            const juce::String key (route.path);
            auto handler = [this, key] (const httplib::Request& req, httplib::Response& res) { handleAuth (req, res, key); };
            // A route path ending in a slash takes one segment of letters, digits, dots or dashes
            // after it; other route paths match exactly.
            const auto pattern = key.endsWithChar ('/') ? key.toStdString() + "[A-Za-z0-9.-]+" : key.toStdString();
            if (juce::String (route.method) == "POST")
                server.Post (pattern, handler);
            else
                server.Get (pattern, handler);
        }
        // The slot id in the pattern is letters and digits only.
        server.Put (std::string (uploadTargetPath) + "/([A-Za-z0-9]+)",
                    [this] (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
                    { handleUploadPut (req, res, reader); });

        // Names the program and this run of it without a token, so a script can tell this service
        // from another server on the same port, and a session it saved from one this run issued.
        server.Get (healthPath, [this] (const httplib::Request& req, httplib::Response& res)
        {
            // The health answer can be scripted, and it needs no token.
            if (! preamble (req, res, healthPath, false))
                res.set_content (JsonText::toString (JsonBuild::object ({ { "service", "tonehaven-devservice" }, { "instance", instanceId } }),
                                                     true).toStdString(),
                                 "application/json");
        });

        // The trending feed is public: no token, like the pages of the site.
        server.Get (trendingPath, [this] (const httplib::Request& req, httplib::Response& res)
        {
            // The manifest's links are built on the origin the client used.
            if (! preamble (req, res, trendingPath, false))
                res.set_content (TrendingSample::manifest (originFor (req), juce::Time::getCurrentTime()).toStdString(),
                                 "application/json");
        });
        server.Get (std::string (TrendingSample::imagesPath) + "/([A-Za-z0-9_.-]+)",
                    [this] (const httplib::Request& req, httplib::Response& res)
        {
            if (preamble (req, res, req.path, false))
                return;
            // matches[1] is the picture name captured by the route pattern.
            if (auto png = trendingSample.picture (req.matches[1].str()))
                res.set_content (*png, "image/png");
            else
                sendError (res, 404, "Unknown picture");
        });
    }

    //==============================================================================
    Options options;
    // Declared after options so it is built after them, because it reads the public key from
    // options.
    LocalAuthService auth { options.authPublicKey };
    std::unique_ptr<UpstreamForwarder> upstream;
    httplib::Server server;
    std::thread serverThread;
    std::atomic<bool> stopping { false };
    int port = 0;
    // In seconds, taken once at construction for the models list.
    const juce::int64 startedAt = juce::Time::currentTimeMillis() / 1000;
    // Sessions live only as long as this process: a session saved against another instance is unknown here.
    const juce::String instanceId = juce::Uuid().toString();

    // Counts streams whose client stopped reading before the end.
    std::atomic<int> abandonedStreams { 0 };
    mutable std::mutex lock;
    mutable std::condition_variable recorded;
    // For each path or key, a queue of replies, each used once, oldest first.
    std::map<juce::String, std::deque<ScriptedReply>> scripts;
    std::vector<RecordedRequest> requests;
    UploadSlots uploadSlots;
    CrashReportSink crashReports;
    TrendingSample trendingSample;
    UpdateOffer updates;
    // Off by default: nothing is recorded until setRecording(true).
    bool recording = false;
    int uploadPaceBytes = 0;
    int uploadPaceDelayMs = 0;
};

//==============================================================================
namespace
{
    // Tries to bind every address the host resolves to; the port counts as free only if all of
    // them bind. A host that fails to resolve, or resolves to no address, counts as not free.
    bool isPortFree (const std::string& host, int port)
    {
        addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        if (::getaddrinfo (host.c_str(), std::to_string (port).c_str(), &hints, &list) != 0)
            return false;
        bool free = list != nullptr;
        for (auto* a = list; a != nullptr && free; a = a->ai_next)
        {
            const int fd = ::socket (a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            // Address reuse alone still refuses a port someone listens on, but not one whose
            // last connections are merely waiting to close.
            const int yes = 1;
            free = fd >= 0 && ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes)) == 0
                   && ::bind (fd, a->ai_addr, a->ai_addrlen) == 0;
            if (fd >= 0)
                ::close (fd);
        }
        ::freeaddrinfo (list);
        return free;
    }
}

DevService::DevService() : DevService (Options()) {}

DevService::DevService (Options options) : impl (std::make_unique<Impl> (std::move (options)))
{
    // With no tokens configured, defaultDevToken is accepted, so the list always holds at least
    // one token.
    if (impl->options.acceptedTokens.isEmpty())
        impl->options.acceptedTokens.add (defaultDevToken);
}

DevService::~DevService()
{
    stop();
}

bool DevService::start()
{
    auto& d = *impl;
    // Calling start again while the server thread exists returns true and does nothing.
    if (d.serverThread.joinable())
        return true;

    // An update offer that cannot be prepared stops the start before any route is installed.
    if (d.options.update.offeredVersion.isNotEmpty())
    {
        juce::String error;
        if (! offerUpdate (d.options.update, error))
            return false;
    }

    d.installRoutes();
    const auto host = d.options.host.toStdString();
    // The server binds with address reuse, which lets it share a port another server listens
    // on (the kernel would then split the requests between them): a port in use is refused.
    if (d.options.port != 0 && ! isPortFree (host, d.options.port))
        return false;
    // Port 0 asks for any free port. A failed bind to a given port leaves -1, and either kind of
    // failure returns false.
    d.port = d.options.port == 0 ? d.server.bind_to_any_port (host)
                                 : (d.server.bind_to_port (host, d.options.port) ? d.options.port : -1);
    if (d.port <= 0)
        return false;

    // The thread refers to the Impl, which outlives it because stop() joins the thread and the
    // destructor calls stop() before the Impl is destroyed.
    d.serverThread = std::thread ([&d] { d.server.listen_after_bind(); });

    // Waits up to 400 × 5 ms, about 2 seconds, for the server to report that it is running.
    for (int i = 0; i < 400 && ! d.server.is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return d.server.is_running();
}

void DevService::stop()
{
    auto& d = *impl;
    // stopping is set first, so handlers sleeping in pause() return early instead of holding up
    // shutdown.
    d.stopping.store (true);
    d.server.stop();
    if (d.serverThread.joinable())
        d.serverThread.join();
}

bool DevService::isRunning() const                { return impl->server.is_running(); }
int DevService::getPort() const                   { return impl->port; }
// Built from the configured host, not the Host name a client used.
juce::String DevService::getOrigin() const        { return "http://" + impl->options.host + ":" + juce::String (impl->port); }

void DevService::setRecording (bool shouldRecord)
{
    std::lock_guard<std::mutex> l (impl->lock);
    impl->recording = shouldRecord;
}

void DevService::addAcceptedToken (const juce::String& token)
{
    std::lock_guard<std::mutex> l (impl->lock);
    // Adding the same token twice keeps a single copy.
    impl->options.acceptedTokens.addIfNotAlreadyThere (token);
}

void DevService::script (const juce::String& path, ScriptedReply reply)
{
    std::lock_guard<std::mutex> l (impl->lock);
    impl->scripts[path].push_back (std::move (reply));
}

void DevService::scriptStatuses (const juce::String& path, const std::vector<int>& statuses)
{
    // Each status becomes its own script, used in order: {500, 200} fails the first request and
    // lets the second through to the normal handler.
    for (auto s : statuses)
        script (path, ScriptedReply::withStatus (s));
}

void DevService::clearScripts()
{
    std::lock_guard<std::mutex> l (impl->lock);
    impl->scripts.clear();
}

void DevService::setUploadReadPacing (int bytesPerStep, int delayMs)
{
    std::lock_guard<std::mutex> l (impl->lock);
    // Negative values become 0, and a 0 in either value turns pacing off.
    impl->uploadPaceBytes = juce::jmax (0, bytesPerStep);
    impl->uploadPaceDelayMs = juce::jmax (0, delayMs);
}

std::vector<DevService::RecordedRequest> DevService::getRequests() const
{
    std::lock_guard<std::mutex> l (impl->lock);
    return impl->requests;
}

// Filters a copy taken under the lock, so the result is a snapshot.
std::vector<DevService::RecordedRequest> DevService::getRequests (const juce::String& path) const
{
    std::vector<RecordedRequest> matching;
    for (auto& r : getRequests())
        if (r.path == path)
            matching.push_back (r);
    return matching;
}

int DevService::countRequests (const juce::String& path) const
{
    return (int) getRequests (path).size();
}

// Counts under the lock and sleeps between record() notifications; returns false if fewer than
// count matching requests exist when timeoutMs runs out. Requests recorded before the call count
// as well.
bool DevService::waitForRequests (const juce::String& path, int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (impl->lock);
    return impl->recorded.wait_for (l, std::chrono::milliseconds (timeoutMs), [this, &path, count]
    {
        int n = 0;
        for (auto& r : impl->requests)
            n += r.path == path ? 1 : 0;
        return n >= count;
    });
}

int DevService::getAbandonedStreamCount() const
{
    return impl->abandonedStreams.load();
}

void DevService::clearRequests()
{
    std::lock_guard<std::mutex> l (impl->lock);
    impl->requests.clear();
}

std::optional<std::string> DevService::getStoredUpload (const juce::String& storagePath) const
{
    return impl->uploadSlots.stored (storagePath);
}

int DevService::getStoredUploadCount() const
{
    return impl->uploadSlots.storedCount();
}

bool DevService::offerUpdate (UpdateOffer::Settings settings, juce::String& error)
{
    // Settings left empty fall back to the development artefacts folder and signing key fixed at
    // build time.
    if (settings.artefactsDir == juce::File())
        settings.artefactsDir = juce::File (TONEHAVEN_DEV_ARTEFACTS_DIR);
    if (settings.signingKey == juce::File())
        settings.signingKey = juce::File (TONEHAVEN_DEV_SIGNING_KEY_FILE);
    return impl->updates.prepare (settings, error);
}

LocalAuthService& DevService::getAuth()
{
    return impl->auth;
}

std::vector<CrashReportSink::Report> DevService::getCrashReports() const
{
    return impl->crashReports.reports();
}
