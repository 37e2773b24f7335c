#pragma once

#include "devservice/CrashReportSink.h"
#include "devservice/UpdateOffer.h"
#include "devservice/LocalAuthService.h"
#include "devservice/UpstreamForwarder.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

/** A local stand-in for the service the plug-in talks to: the chat endpoint (plain JSON and
    event streams), the audio upload URL and its PUT target, the web-search proxy, the
    crash-report sink and the version check with its update package (UpdateOffer), with the exact request and answer shapes the clients rely on. Without an
    upstream it answers chat requests itself with markdown built from the request; with one it
    forwards them to an OpenAI-compatible model server, and answers itself (after a line saying
    why) when that server fails before its answer starts. Chat answers say who wrote them in the
    "x-tonehaven-answered-by" header. Standard chat-completions clients can use
    it too: answers carry id, created and model, "/v1/models" names the model, and errors come in
    that dialect's shape (400 for malformed messages, 405 for a wrong method, 404 for unknown
    paths).

    Tests start it in-process on a free loopback port and drive it: scripted answers per path
    (statuses, delays, bodies cut anywhere), slow reading of uploads, and a record of every
    request.

    Threading: start() and stop() from one controlling thread; requests are served on the
    server's own threads; every other member may be called from any thread (one lock guards the
    scripts, the record and the stored uploads). */
class DevService
{
public:
    /** A development key accepted when no other is configured. */
    static constexpr const char* defaultDevToken = "tonehaven-local-dev-key-7f3a9c21";

    /** Prefix of the upload addresses handed out by /api/audio/upload-url (and the script key of
        their PUT route). */
    static constexpr const char* uploadTargetPath = "/storage/upload";

    struct Options
    {
        juce::String host { "127.0.0.1" };
        int port = 0;                        // 0 picks a free port
        juce::StringArray acceptedTokens;    // bearer tokens accepted on the API routes
        juce::String upstreamUrl;            // OpenAI-compatible base URL (…/v1); empty: local answers
        juce::String upstreamKey;
        juce::String upstreamModel;          // replaces the requested model when not empty
        // How long the upstream may take to start its answer before the local advisor answers.
        int upstreamFirstByteLimitMs = UpstreamForwarder::defaultFirstByteLimitMs;
        UpstreamForwarder::FindingsHook upstreamFindings; // extra lines for the model's measurement message (the advisor's findings unless set)
        int streamDelayMs = 0;               // pause between streamed pieces of a local answer
        UpdateOffer::Settings update;        // the version check's offer (none by default)
        juce::String authPublicKey { LocalAuthService::defaultPublicKey }; // "apikey" of the sign-in endpoints
    };

    /** A piece of a scripted body, written after a pause. */
    struct Chunk
    {
        std::string bytes;
        int delayBeforeMs = 0;
    };

    /** The answer to one request on a scripted path. */
    struct ScriptedReply
    {
        int status = 200;
        int delayBeforeHeadersMs = 0;
        juce::String contentType;            // empty: "application/json", or "text/event-stream" for chunks
        juce::StringPairArray headers;       // extra response headers
        std::string body;                    // the whole body, when there are no chunks
        std::vector<Chunk> chunks;           // a body written piece by piece (chunked encoding)
        bool useDefaultHandler = false;      // after the delay, answer as the service normally would

        /** A plain status: 2xx answers normally, anything else with an {"error": {...}} body. */
        static ScriptedReply withStatus (int status);

        /** An event stream of "data: <payload>" events, closed with "[DONE]" when withDone. */
        static ScriptedReply eventStream (const juce::StringArray& payloads, bool withDone = true, int delayBetweenMs = 0);
    };

    /** Cuts bytes at the given offsets into chunks, each sent delayMs after the previous one. */
    static std::vector<Chunk> splitAt (const std::string& bytes, const std::vector<size_t>& offsets, int delayMs);

    struct RecordedRequest
    {
        juce::String method;
        juce::String path;
        juce::StringPairArray headers;       // names compare without case
        std::string body;
        bool complete = true;                // false when the client stopped sending the body
    };

    DevService();
    explicit DevService (Options options);
    ~DevService();

    /** Binds and starts serving; false when the address cannot be bound. */
    bool start();
    void stop();
    bool isRunning() const;

    int getPort() const;
    /** "http://host:port" */
    juce::String getOrigin() const;

    void addAcceptedToken (const juce::String& token);

    /** Queues an answer for the next request to path (exact path, or uploadTargetPath for the
        upload PUTs). Answers are used in order, one per request; afterwards the path answers
        normally again. */
    void script (const juce::String& path, ScriptedReply reply);
    /** Queues one answer per status, e.g. {503, 503, 200}. */
    void scriptStatuses (const juce::String& path, const std::vector<int>& statuses);
    void clearScripts();

    /** Reads upload bodies bytesPerStep at a time with delayMs between steps (0: full speed). */
    void setUploadReadPacing (int bytesPerStep, int delayMs);

    /** Keeps a record of the requests (off until asked for; the latest 512, bodies cut at
        1 MiB) for tests to look at. */
    void setRecording (bool shouldRecord);

    std::vector<RecordedRequest> getRequests() const;
    std::vector<RecordedRequest> getRequests (const juce::String& path) const;
    int countRequests (const juce::String& path) const;
    /** Waits until at least count requests to path were recorded. */
    bool waitForRequests (const juce::String& path, int count, int timeoutMs) const;
    void clearRequests();

    /** Event streams whose client went away before the last event was written. */
    int getAbandonedStreamCount() const;

    /** Bytes stored by upload PUTs, by storage path. */
    std::optional<std::string> getStoredUpload (const juce::String& storagePath) const;
    int getStoredUploadCount() const;

    /** Replaces the version check's offer, building and signing its package; false with the
        reason when that failed. An empty artefacts folder or key means this build's own. */
    bool offerUpdate (UpdateOffer::Settings settings, juce::String& error);
    /** The sign-in endpoints: tests issue sessions, revoke tokens and change the user here. */
    LocalAuthService& getAuth();

    /** Crash reports received on /api/plugin/crash-report (the latest ones), oldest first. */
    std::vector<CrashReportSink::Report> getCrashReports() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (DevService)
};
