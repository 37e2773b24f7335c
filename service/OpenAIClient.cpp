/*
 * Client for the chat service: builds JSON request bodies, reads replies and keeps token usage,
 * and passes everything else to helper objects. The transport, uploader and streamer all get
 * references to the settings, the job tracker, the connection tracker and answerOrigin. The
 * transport and streamer also get the usage tracker, and the streamer gets the uploader too.
 * Single replies go through the transport, streamed replies through the streamer and audio uploads
 * through the uploader. Shutdown closes the job tracker and cancels connections, and the
 * destructor waits until the job group has no outstanding jobs.
 */
#include "service/OpenAIClient.h"

#include "base/JsonText.h"
#include "service/AudioAttachmentUploader.h"
#include "service/ChatConnectionTracker.h"
#include "service/ChatJobTracker.h"
#include "service/ChatRequestTransport.h"
#include "service/ChatServiceSettings.h"
#include "service/ChatStreamer.h"

namespace
{
    // A JSON null parses to a void var, so a key set to null counts as absent; messageTextOf
    // relies on this to fall back to the audio transcript.
    bool isPresentAndNotNull (const juce::var& object, const juce::Identifier& key)
    {
        auto* o = object.getDynamicObject();
        return o != nullptr && o->hasProperty (key) && ! o->getProperty (key).isVoid()
               && ! o->getProperty (key).isUndefined();
    }

    // Items that are not objects are skipped; an item without a function object is still added
    // with only its id, and missing fields come through as empty strings.
    juce::Array<OpenAIClient::ToolCall> readToolCalls (const juce::var& message)
    {
        juce::Array<OpenAIClient::ToolCall> calls;
        if (auto* list = message["tool_calls"].getArray())
        {
            for (auto& item : *list)
            {
                if (! item.isObject())
                    continue;
                auto fn = item["function"];
                OpenAIClient::ToolCall call;
                call.id = item["id"].toString();
                if (fn.isObject())
                {
                    call.name = fn["name"].toString();
                    call.arguments = fn["arguments"].toString();
                }
                calls.add (call);
            }
        }
        return calls;
    }
}

//==============================================================================
juce::var OpenAIClient::Message::toVar() const
{
    // Content that is already a whole message object (it has a role) is sent unchanged, so its own
    // role and fields take the place of this message's role.
    if (auto* o = content.getDynamicObject())
        if (o->hasProperty ("role"))
            return content;

    return JsonText::object ({ { "role", role }, { "content", content } });
}

juce::String OpenAIClient::webSearchToolDescription()
{
    // Read as UTF-8: a plain char literal would turn each byte of the dashes into a character.
    return juce::String::fromUTF8 ("Search the web for current information. You MUST call this tool when the user asks about: "
           "sample packs, preset packs, MIDI packs, mixing templates, vocal chains, mastering chains, plugin presets, "
           "artist/engineer/producer-specific settings (e.g. Andrew Scheps, Serban Ghenea, Manny Marroquin), "
           "soundtracks, albums, tours, release dates, charts, awards, collaborations, plugin/DAW versions, "
           "plugin compatibility, product availability, prices, deals, sales, discounts, coupon codes, download links, "
           "official websites, social handles, or queries with 'latest'/'new'/'recent'/'today'/'this week'/'current'/"
           "'right now'/2024/2025/2026/2027. ALSO call this tool for any 'who is' / 'who's' / 'tell me about' / "
           "'what is X known for' question about a real person — artists, producers, engineers, mixers, mastering "
           "engineers, songwriters, DJs, label owners, A&Rs, podcasters, YouTubers, or any public personality — and "
           "for 'what is' / 'what's' questions about specific plugins, gear, studios, labels, or songs. Your training "
           "data is stale; when in doubt about a real-world entity, search first instead of guessing.");
}

// Optional fields are written only when set: audio_measurements when non-empty, modalities when
// the list has entries, and tools only with web search on, as one function tool named web_search
// that takes a required query string.
juce::var OpenAIClient::ChatRequest::toVar() const
{
    auto* body = new juce::DynamicObject();
    juce::var result (body);

    body->setProperty ("model", model);

    juce::Array<juce::var> wireMessages;
    for (auto& m : messages)
        wireMessages.add (m.toVar());
    body->setProperty ("messages", wireMessages);

    body->setProperty ("max_completion_tokens", maxCompletionTokens);

    if (audioMeasurements.isNotEmpty())
        body->setProperty ("audio_measurements", audioMeasurements);

    if (! modalities.isEmpty())
    {
        juce::Array<juce::var> m;
        for (auto& s : modalities)
            m.add (s);
        body->setProperty ("modalities", m);
    }

    if (enableWebSearch)
    {
        auto query = JsonText::object ({ { "type", "string" }, { "description", "The search query to look up on the web" } });
        auto parameters = JsonText::object ({ { "type", "object" },
                                        { "properties", JsonText::object ({ { "query", query } }) },
                                        { "required", JsonText::array ({ "query" }) } });
        auto function = JsonText::object ({ { "name", "web_search" },
                                      { "description", webSearchToolDescription() },
                                      { "parameters", parameters } });
        body->setProperty ("tools", JsonText::array ({ JsonText::object ({ { "type", "function" }, { "function", function } }) }));
    }

    return result;
}

juce::var OpenAIClient::makeStreamBody (const ChatRequest& request, const juce::String& storagePath)
{
    // A deep copy: the caller's message objects are shared with the message thread.
    auto body = request.toVar().clone();

    // With an empty storage path, the placeholders are left as they are.
    if (storagePath.isNotEmpty())
    {
        if (auto* messages = body["messages"].getArray())
        {
            for (auto& message : *messages)
            {
                auto* parts = message["content"].getArray();
                if (parts == nullptr)
                    continue;

                for (auto& part : *parts)
                {
                    auto* audio = part["input_audio"].getDynamicObject();
                    // Only input_audio parts whose storage_path still equals
                    // pendingAudioPlaceholder are changed; parts with a real path, and messages
                    // whose content is a string rather than a list of parts, are left alone.
                    if (part["type"].toString() == "input_audio" && audio != nullptr
                        && audio->getProperty ("storage_path").toString() == pendingAudioPlaceholder)
                        audio->setProperty ("storage_path", storagePath);
                }
            }
        }
    }

    // The stream flags are set on the copy; include_usage asks the server to report token counts
    // for the stream.
    auto* o = body.getDynamicObject();
    o->setProperty ("stream", true);
    o->setProperty ("stream_options", JsonText::object ({ { "include_usage", true } }));
    return body;
}

// Unlike interpretReplyBody, this treats any error property as a failure, even one that is not an
// object (giving "Unknown error"); it also sets text and records no usage.
OpenAIClient::ChatResponse OpenAIClient::ChatResponse::fromJSON (const juce::String& json)
{
    ChatResponse r;
    auto parsed = JsonText::parse (json);

    if (auto* o = parsed.getDynamicObject(); o != nullptr && o->hasProperty ("error"))
    {
        auto err = parsed["error"];
        r.error = err.isObject() ? err["message"].toString() : juce::String ("Unknown error");
        r.errorCode = InvalidResponse;
        return r;
    }

    // The first choice must hold an object message; a missing or empty choices list is an invalid
    // response.
    auto* choices = parsed["choices"].getArray();
    if (choices == nullptr || choices->isEmpty() || ! choices->getReference (0)["message"].isObject())
    {
        r.error = "Unexpected response format from Tonehaven API";
        r.errorCode = InvalidResponse;
        return r;
    }

    auto message = choices->getReference (0)["message"];
    r.role = message["role"].toString();
    r.content = messageTextOf (message);
    r.text = r.content;
    r.toolCalls = readToolCalls (message);
    r.success = true;
    return r;
}

//==============================================================================
double OpenAIClient::TokenUsageTracker::addUsage (int prompt, int completion, int total,
                                                  const juce::String& model, double costUSD)
{
    promptTokens.fetch_add (prompt);
    completionTokens.fetch_add (completion);
    totalTokens.fetch_add (total);
    requestCount.fetch_add (1);

    // Records whether this request's cost came from the server (any non-negative value) or will be
    // estimated below.
    lastCostFromServer.store (costUSD >= 0.0);

    // A blank model name leaves the last known model in place.
    if (model.trim().isNotEmpty())
    {
        const juce::SpinLock::ScopedLockType l (modelLock);
        lastModel = model;
    }

    if (costUSD < 0.0)
    {
        auto [in, out] = pricingFor (model);
        // Prices are per million tokens: 1,000 prompt and 500 completion tokens at 0.15 and 0.6
        // cost 0.00015 + 0.0003 = 0.00045.
        costUSD = (double) prompt / 1000000.0 * in + (double) completion / 1000000.0 * out;
    }

    // A compare-exchange loop adds to the atomic double; on failure, current is reloaded, so the
    // returned sum is the total this call produced even while other threads add at the same time.
    auto current = totalCostUSD.load();
    while (! totalCostUSD.compare_exchange_weak (current, current + costUSD))
    {
    }
    return current + costUSD;
}

std::pair<double, double> OpenAIClient::TokenUsageTracker::pricingFor (const juce::String& model)
{
    struct Row { const char* substring; double in, out; };
    // Rows are tried in order, and the first substring found anywhere in the name wins, ignoring
    // case. A longer name must therefore come before any shorter name it contains: the mini row
    // sits above the plain gpt-4o row, and gpt-4o-audio-preview is priced by the gpt-4o row.
    static constexpr Row table[] = {
        { "gpt-audio",          4.0,   24.0 },
        { "gpt-4o-mini",        0.15,  0.6 },
        { "gpt-5.4",            2.5,   15.0 },
        { "gpt-4o",             2.5,   10.0 },
        { "deepseek-v4-pro",    0.435, 0.87 },
        { "deepseek-v4-flash",  0.14,  0.28 },
        { "deepseek-reasoner",  0.55,  2.19 },
        { "deepseek-chat",      0.27,  1.1 },
    };

    for (auto& row : table)
        if (model.containsIgnoreCase (row.substring))
            return { row.in, row.out };

    // Names that match no row get this default pair.
    return { 2.5, 15.0 };
}

juce::String OpenAIClient::TokenUsageTracker::getLastModel() const
{
    const juce::SpinLock::ScopedLockType l (modelLock);
    return lastModel;
}

//==============================================================================
juce::String OpenAIClient::messageTextOf (const juce::var& message)
{
    // Text content wins; when it is missing or null, an audio reply's transcript is used, and an
    // empty string when neither is present.
    if (isPresentAndNotNull (message, "content"))
        return message["content"].toString();

    auto audio = message["audio"];
    if (isPresentAndNotNull (audio, "transcript"))
        return audio["transcript"].toString();

    return {};
}

juce::String OpenAIClient::serialiseBody (const juce::var& body)
{
    return JsonText::toString (body, false);
}

// Records usage on this client's own tracker.
OpenAIClient::ChatResponse OpenAIClient::interpretReplyBody (const juce::String& body)
{
    return interpretReplyBody (body, usage);
}

OpenAIClient::ChatResponse OpenAIClient::interpretReplyBody (const juce::String& body, TokenUsageTracker& tracker)
{
    ChatResponse r;
    auto parsed = JsonText::parse (body);

    // Here only an error object counts as an error; an error of another type falls through to the
    // choices check.
    if (auto* o = parsed.getDynamicObject(); o != nullptr && o->hasProperty ("error") && parsed["error"].isObject())
    {
        r.error = "API Error: " + parsed["error"]["message"].toString();
        r.errorCode = ChatResponse::InvalidResponse;
        return r;
    }

    // -1 marks the cost as unknown so that addUsage estimates it from the pricing table; only a
    // numeric cost field from the server replaces it.
    double cost = -1.0;
    if (auto* o = parsed.getDynamicObject())
    {
        auto usageVar = parsed["usage"];
        if (usageVar.isObject())
        {
            // Missing counts read as 0.
            r.promptTokens = (int) usageVar["prompt_tokens"];
            r.completionTokens = (int) usageVar["completion_tokens"];
            r.totalTokens = (int) usageVar["total_tokens"];
        }
        r.model = parsed["model"].toString();

        auto costVar = o->getProperty ("x_tonehaven_cost_usd");
        if (costVar.isInt() || costVar.isInt64() || costVar.isDouble())
            cost = (double) costVar;
    }

    auto* choices = parsed["choices"].getArray();
    if (choices == nullptr || choices->isEmpty() || ! choices->getReference (0)["message"].isObject())
    {
        r.error = "Unexpected response format from Tonehaven API";
        r.errorCode = ChatResponse::InvalidResponse;
        return r;
    }

    auto message = choices->getReference (0)["message"];
    r.role = message["role"].toString();
    r.content = messageTextOf (message);
    r.toolCalls = readToolCalls (message);
    r.success = true;

    // Usage is recorded only for a successful reply with a positive total; counts read before a
    // failed choices check are never added.
    if (r.totalTokens > 0)
        tracker.addUsage (r.promptTokens, r.completionTokens, r.totalTokens, r.model, cost);

    return r;
}

juce::StringArray OpenAIClient::getAvailableModels()
{
    return { "gpt-4o", "gpt-4o-mini", "gpt-4o-audio-preview" };
}

juce::String OpenAIClient::getCurrentModel()
{
    return "gpt-4o-mini";
}


//==============================================================================
OpenAIClient::OpenAIClient()
    : settings (std::make_unique<ChatServiceSettings>()),
      jobs (std::make_unique<ChatJobTracker>()),
      connections (std::make_unique<ChatConnectionTracker>()),
      transport (std::make_unique<ChatRequestTransport> (*settings, *jobs, *connections, usage, answerOrigin)),
      uploader (std::make_unique<AudioAttachmentUploader> (*settings, *jobs, *connections)),
      streamer (std::make_unique<ChatStreamer> (*settings, *jobs, *connections, usage, *uploader, answerOrigin))
{
}

OpenAIClient::~OpenAIClient()
{
    beginShutdown();

    // Runs on the clean-up pool: waiting here is what keeps the host's thread free.
    const auto& group = jobs->getJobGroup();
    // Each round cancels again, which reaches connections opened since the last round, then waits
    // up to 2 s for the group's jobs.
    while (group->getOutstandingJobCount() > 0)
    {
        connections->cancelAll();
        group->waitFor (2000);
    }

    // The lists are cleared only once no job is left that could still use them.
    jobs->clearLists();
    connections->clearLists();
}

//==============================================================================
void OpenAIClient::setApiKey (const juce::String& key)                { settings->setApiKey (key); }
juce::String OpenAIClient::getApiKey() const                          { return settings->getApiKey(); }
void OpenAIClient::setUserAccessToken (const juce::String& token)     { settings->setUserAccessToken (token); }
juce::String OpenAIClient::getUserAccessToken() const                 { return settings->getUserAccessToken(); }
void OpenAIClient::setAccessTokenProvider (TokenProvider provider)    { settings->setAccessTokenProvider (std::move (provider)); }
void OpenAIClient::setForcedRefreshTokenProvider (TokenProvider provider)
{
    settings->setForcedRefreshTokenProvider (std::move (provider));
}
juce::String OpenAIClient::currentBearerToken() const                 { return settings->currentBearerToken(); }

juce::String OpenAIClient::makeHeaders (const ChatRequest& request, bool streaming) const
{
    return settings->chatHeaders (request.extraHeaders, streaming);
}

void OpenAIClient::setRetryPolicy (int maxRetries, int retryBaseDelayMs)
{
    settings->setRetryPolicy (maxRetries, retryBaseDelayMs);
}
void OpenAIClient::setConnectionTimeoutMs (int timeoutMs)            { settings->setConnectionTimeoutMs (timeoutMs); }
void OpenAIClient::setStreamReadChunkBytes (int bytes)               { settings->setStreamReadChunkBytes (bytes); }

//==============================================================================
void OpenAIClient::registerInputStream (juce::InputStream* stream)           { connections->track (stream, ChatWorkKind::Chat); }
void OpenAIClient::registerUploadInputStream (juce::InputStream* stream)     { connections->track (stream, ChatWorkKind::Upload); }
void OpenAIClient::registerBackgroundInputStream (juce::InputStream* stream) { connections->track (stream, ChatWorkKind::Background); }
void OpenAIClient::shutdownTrackedInputStream (std::unique_ptr<juce::InputStream>& stream) { connections->shutdown (stream); }
void OpenAIClient::cancelChatInputStreams()                                  { connections->cancelChat(); }
void OpenAIClient::cancelTrackedInputStreams()                               { connections->cancelAll(); }

void OpenAIClient::releaseJob (juce::ThreadPoolJob* job)         { jobs->release (job); }
int OpenAIClient::getListedJobCount() const                      { return jobs->getListedJobCount(); }
bool OpenAIClient::isRequestInProgress() const noexcept          { return jobs->isRequestInProgress(); }
bool OpenAIClient::isShuttingDown() const noexcept               { return ! jobs->isAlive(); }
const SharedWorkerServices::JobGroupPtr& OpenAIClient::getJobGroup() const noexcept { return jobs->getJobGroup(); }

void OpenAIClient::cancelRequests()
{
    // Jobs are signalled before their connections are cancelled, so that a job woken by its
    // aborted connection always knows it was told to stop.
    jobs->cancelChat();
    connections->cancelChat();
}

// Closes the job tracker, aborts every tracked connection, then signals every job; the destructor
// calls this before it waits.
void OpenAIClient::beginShutdown()
{
    jobs->close();
    connections->cancelAll();
    jobs->signalAll();
}

//==============================================================================
void OpenAIClient::addListener (Listener* listener)     { transport->addListener (listener); }
void OpenAIClient::removeListener (Listener* listener)  { transport->removeListener (listener); }

bool OpenAIClient::isRetryableStatus (int status) noexcept
{
    return ChatRequestTransport::isRetryableStatus (status);
}

int OpenAIClient::retryDelayMs (int status, const juce::String& retryAfter, int backOffMs)
{
    return ChatRequestTransport::retryDelayMs (status, retryAfter, backOffMs);
}

// Zero and negative statuses get a text without a code; any other status has its number appended,
// so 503 gives the trouble text with (503), and 404 gives the general text with (404).
juce::String OpenAIClient::friendlyHttpErrorMessage (int status)
{
    if (status == 0)
        return "Couldn't reach Tonehaven. Please check your internet connection and try again.";
    if (status < 0)
        return "Couldn't reach Tonehaven. Please try again in a moment.";

    juce::String text;
    if (status == 401 || status == 403)
        text = "Your session has expired. Please sign in again.";
    else if (status == 429)
        text = "Tonehaven is busy right now. Please wait a moment and try again.";
    else if (status == 426)
        text = "A new version of Tonehaven is required. Please update to continue.";
    else if (status >= 500 && status <= 599)
        text = "Tonehaven is having trouble right now. Please try again in a moment.";
    else
        text = "Couldn't reach Tonehaven. Please try again in a moment.";

    return text + " (" + juce::String (status) + ")";
}

OpenAIClient::ChatResponse OpenAIClient::makeNetworkErrorResponse (const juce::String& message, int errorCode)
{
    ChatResponse r;
    r.success = false;
    r.error = message;
    r.errorCode = errorCode;
    return r;
}

//==============================================================================
OpenAIClient::ChatResponse OpenAIClient::sendChatRequest (const ChatRequest& request)
{
    return transport->send (request);
}

void OpenAIClient::sendChatRequestAsync (const ChatRequest& request, ResponseCallback callback, CancelScope scope)
{
    transport->sendAsync (request, std::move (callback), scope);
}

OpenAIClient::ChatResponse OpenAIClient::performChatRequestWithRetries (const ChatRequest& request,
                                                                      std::uint64_t generation, CancelScope scope)
{
    return transport->perform (request, generation, scope);
}

void OpenAIClient::streamChatRequest (const ChatRequest& request, ChunkCallback onChunk, CompleteCallback onComplete,
                                      ErrorCallback onError, ToolCallsCallback onToolCalls, ModeCallback onMode)
{
    streamer->start (request, { std::move (onChunk), std::move (onComplete), std::move (onError),
                                std::move (onToolCalls), std::move (onMode) });
}

// Overload without a tool-call callback, which passes nullptr in its place.
void OpenAIClient::streamChatRequest (const ChatRequest& request, ChunkCallback onChunk, CompleteCallback onComplete,
                                      ErrorCallback onError, ModeCallback onMode)
{
    streamChatRequest (request, std::move (onChunk), std::move (onComplete), std::move (onError), nullptr, std::move (onMode));
}

//==============================================================================
bool OpenAIClient::uploadAudioAttachment (const juce::File& file, const juce::String& format, juce::String& storagePath,
                                          juce::String& error, UploadProgress progress)
{
    return uploader->upload (file, format, storagePath, error, std::move (progress));
}

void OpenAIClient::uploadAudioAttachmentAsync (const juce::File& file, const juce::String& format,
                                               UploadProgressCallback onProgress, UploadDoneCallback onDone,
                                               CancelFlag cancelFlag)
{
    uploader->uploadAsync (file, format, std::move (onProgress), std::move (onDone), std::move (cancelFlag));
}

// The key depends only on the file, so no uploader state is needed.
juce::String OpenAIClient::uploadedAudioKey (const juce::File& file)
{
    return AudioAttachmentUploader::keyFor (file);
}

void OpenAIClient::rememberUploadedAudio (const juce::File& file, const juce::String& storagePath)
{
    uploader->remember (file, storagePath);
}

juce::String OpenAIClient::lookupUploadedAudio (const juce::File& file) const
{
    return uploader->lookup (file);
}

//==============================================================================
juce::String OpenAIClient::titleSystemPrompt()
{
    return "Generate a short, descriptive title (3-6 words) for a conversation that starts with the following user "
           "message. Return only the title in title case, no quotes or punctuation.";
}

// Strips surrounding space and every " ' . , ! ? character; a title over 50 characters keeps its
// first 47 and gains three dots, so 60 characters become exactly 50.
juce::String OpenAIClient::cleanTitle (const juce::String& reply)
{
    auto title = reply.trim().removeCharacters ("\"'.,!?");
    if (title.length() > 50)
        title = title.substring (0, 47) + "...";
    return title;
}

void OpenAIClient::generateTitleAsync (const juce::String& firstUserMessage, std::function<void (const juce::String&)> callback)
{
    if (callback == nullptr)
        return;

    // Without stored credentials the callback still runs with an empty title, posted rather than
    // called inline, and only while the job tracker is alive.
    if (! settings->hasStoredCredentials())
    {
        jobs->postIfAlive ([callback] { callback ({}); });
        return;
    }

    // A small fixed request: at most 20 completion tokens, with the title prompt as the system
    // message before the first user message.
    ChatRequest request;
    request.model = "gpt-4o-mini";
    request.maxCompletionTokens = 20;
    request.temperature = 0.3f;
    request.messages.add ({ "system", titleSystemPrompt() });
    request.messages.add ({ "user", firstUserMessage });

    // Sent under the Background scope; a failure or an empty reply yields an empty title, and any
    // other reply is passed through cleanTitle.
    sendChatRequestAsync (request, [callback] (const ChatResponse& response)
    {
        callback (response.success && response.content.isNotEmpty() ? cleanTitle (response.content) : juce::String());
    }, CancelScope::Background);
}
