/*
 * Passes audio through while copying it into the mix capture, owns the instance's OpenAI and
 * Tavily clients and sign-in session, keeps four values in the host's saved state, and builds chat
 * requests. A turn starts in streamChatRequest, which checks credentials and attachments, advances
 * the request epoch under lifetimeMutex while cancelling both clients, then streams; if the model
 * asks for a web search, runWebSearchRound searches and streams one follow-up. The shared alive
 * flag, request epoch and lifetimeMutex keep callbacks and new requests from outliving the
 * instance or its turn. The token providers share tokenMutex and tokenProvidersEnabled with the
 * destructor, which disables them before handing the clients to the clean-up pool.
 */
#include "plugin/PluginProcessor.h"

#include "base/ClientReaper.h"
#include "base/JsonText.h"
#include "base/SharedWorkerServices.h"
#include "crash/CrashHandler.h"
#include "plugin/ChatTurnBuilder.h"
#include "plugin/chat/ChatSession.h"
#include "service/ServiceEndpoints.h"
#include "store/PlatformPaths.h"
#include "update/UpdateChecker.h"

namespace
{
    // A function-local static is built on its first call, so createPluginFilter can fill it before
    // any processor exists; one slot serves every instance in the process.
    TonehavenAudioProcessor::EditorFactory& editorFactorySlot()
    {
        static TonehavenAudioProcessor::EditorFactory factory;
        return factory;
    }

    // Empty until the standalone wrapper registers a probe; isInputMuted reads an empty slot as
    // "not muted".
    std::function<bool()>& inputMutedProbeSlot()
    {
        static std::function<bool()> probe;
        return probe;
    }

    // Property names inside the saved tree; setStateInformation reads only the names it finds, so
    // renaming one makes earlier saved projects lose that value.
    const juce::Identifier darkThemeId ("uiIsDarkTheme");
    const juce::Identifier shrunkId ("uiIsShrunk");
    const juce::Identifier trendingCategoryId ("trendingCategory");
    const juce::Identifier totalCostId ("totalCostUSD");

    // Used both as the result count asked of the search service and as the cap on sources listed
    // in the tool result.
    constexpr int searchResultCount = 5;
}

// The flags, epoch and mutexes are heap-held and shared so that callbacks and the clean-up pool
// can keep them after the processor is gone.
TonehavenAudioProcessor::TonehavenAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      alive (makeAliveFlag()),
      requestEpoch (std::make_shared<RequestEpoch>()),
      lifetimeMutex (std::make_shared<std::mutex>()),
      tokenMutex (std::make_shared<std::mutex>()),
      tokenProvidersEnabled (std::make_shared<std::atomic<bool>> (true))
{
    PlatformPaths::initialise();
    // Order matters below: installTokenProviders captures licenseManager.get(), so the session
    // must exist first, and initialise comes last.
    UpdateChecker::connectClients();

    openAIClient = std::make_unique<OpenAIClient>();
    tavilyClient = std::make_unique<TavilyClient>();
    licenseManager = std::make_unique<LicenseManager>();

    licenseManager->setAuthConfig (ServiceEndpoints::authBaseUrl(), ServiceEndpoints::authPublicKey());
    // Registered before initialise, so a sign-in reported while initialising already reaches
    // authStateChanged, which needs both clients to exist.
    licenseManager->addListener (this);

    installTokenProviders();

    licenseManager->initialise();
}

// Teardown order: silence the chat, stop listening, mark dead and advance the epoch, disable token
// lookups, begin client shutdown, then hand the clients away without waiting.
TonehavenAudioProcessor::~TonehavenAudioProcessor()
{
    // The chat's turn stops with the instance: its callbacks go silent below, and what arrived
    // of an answer is saved with the store.
    chatSession.reset();
    licenseManager->removeListener (this);

    {
        // Every path that checks a turn is current and then calls a client holds this mutex, so
        // once this block ends no new client request can start.
        std::lock_guard<std::mutex> l (*lifetimeMutex);
        alive->store (false);
        requestEpoch->advance();
    }

    // From here a token provider returns an empty string instead of touching the session.
    tokenProvidersEnabled->store (false);

    openAIClient->beginShutdown();
    tavilyClient->beginShutdown();
    licenseManager->beginShutdown();

    // ClientReaper takes ownership, so the clients are destroyed away from this thread and the
    // destructor does not wait for the network.
    ClientReaper::reap (std::move (openAIClient));
    ClientReaper::reap (std::move (tavilyClient));

    // A token lookup that started before the providers were disabled may still be running inside
    // the session; taking the token mutex once on the clean-up thread waits for it to leave.
    // Moved into the closure so that the clean-up thread always drops the last reference.
    std::shared_ptr<LicenseManager> session (std::move (licenseManager));
    ClientReaper::reapImpl ([session = std::move (session), mutex = tokenMutex]() mutable
    {
        { std::lock_guard<std::mutex> l (*mutex); }
        // Reached only after the lock above was taken and released, so no token lookup is still
        // inside the session when it is destroyed.
        session.reset();
    });
}

void TonehavenAudioProcessor::installTokenProviders()
{
    // Builds one provider per call; force selects the forced-refresh form. The session is captured
    // as a raw pointer, which is why the destructor waits on the token mutex before freeing it.
    auto makeProvider = [session = licenseManager.get(), mutex = tokenMutex, enabled = tokenProvidersEnabled] (bool force)
    {
        return [session, mutex, enabled, force]() -> juce::String
        {
            // The lock is held through the whole lookup, which is what lets the destructor's
            // single lock wait for a running lookup to finish.
            std::lock_guard<std::mutex> l (*mutex);
            if (! enabled->load())
                return {};
            return session->getValidAccessToken (60, force);
        };
    };

    // Each client gets a normal provider and a forced-refresh provider, all four sharing one mutex
    // and one enabled flag.
    openAIClient->setAccessTokenProvider (makeProvider (false));
    tavilyClient->setAccessTokenProvider (makeProvider (false));
    openAIClient->setForcedRefreshTokenProvider (makeProvider (true));
    tavilyClient->setForcedRefreshTokenProvider (makeProvider (true));
}

//==============================================================================
bool TonehavenAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Output must be mono or stereo; input must match it, except mono in with stereo out. For
    // example, stereo in with mono out is rejected.
    auto out = layouts.getMainOutputChannelSet();
    auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

void TonehavenAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();
    // Clamped to the buffer's channel count so clear never touches a channel the buffer does not
    // have.
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    // Only read: what passes through stays as it came.
    mixCapture.push (buffer, numInputs);

    // Output channels with no matching input are cleared; with mono in and stereo out, channel 1
    // is silenced and only channel 0 carries the signal.
    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

// Created on first request and kept until the destructor, so it survives editors being opened and
// closed.
ChatSession& TonehavenAudioProcessor::getChatSession()
{
    if (chatSession == nullptr)
        chatSession = std::make_unique<ChatSession> (*this);
    return *chatSession;
}

juce::AudioProcessorEditor* TonehavenAudioProcessor::createEditor()
{
    // Without a registered factory, JUCE's generic editor is shown instead.
    if (auto& factory = editorFactorySlot())
        return factory (*this);
    return new juce::GenericAudioProcessorEditor (*this);
}

void TonehavenAudioProcessor::setEditorFactory (EditorFactory factory)
{
    editorFactorySlot() = std::move (factory);
}

void TonehavenAudioProcessor::setInputMutedProbe (std::function<bool()> probe)
{
    inputMutedProbeSlot() = std::move (probe);
}

bool TonehavenAudioProcessor::isInputMuted()
{
    auto& probe = inputMutedProbeSlot();
    // False when no probe was registered, as inside a host.
    return probe != nullptr && probe();
}

//==============================================================================
void TonehavenAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The tree's type is stateType, which setStateInformation requires; the cost is 0 when there
    // is no chat client.
    juce::ValueTree state (stateType);
    state.setProperty (darkThemeId, uiIsDarkTheme, nullptr);
    state.setProperty (shrunkId, uiIsShrunk, nullptr);
    state.setProperty (trendingCategoryId, trendingCategory, nullptr);
    state.setProperty (totalCostId, openAIClient != nullptr ? openAIClient->getUsageTracker().getTotalCost() : 0.0, nullptr);

    juce::MemoryOutputStream out (destData, true);
    state.writeToStream (out);
}

void TonehavenAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Empty or missing data leaves every value, and freshInstance, as it was.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);
    // JUCE reads almost any byte sequence as some tree; only our own type counts as a saved state.
    auto state = juce::ValueTree::readFromStream (in);
    if (! state.isValid() || ! state.hasType (stateType))
        return;

    // Each property is applied only when present, so a state missing one keeps the instance's
    // current value for it.
    if (state.hasProperty (darkThemeId))
        uiIsDarkTheme = (bool) state[darkThemeId];
    if (state.hasProperty (shrunkId))
        uiIsShrunk = (bool) state[shrunkId];
    if (state.hasProperty (trendingCategoryId))
        trendingCategory = (int) state[trendingCategoryId] != 0 ? 1 : 0;
    if (state.hasProperty (totalCostId) && openAIClient != nullptr)
        openAIClient->getUsageTracker().setTotalCost ((double) state[totalCostId]);

    // Any tree of the right type counts as restored, even one with no properties.
    freshInstance = false;
}

//==============================================================================
void TonehavenAudioProcessor::setApiKey (const juce::String& key)
{
    // Kept even when there is no client yet, since isDevelopmentKeyHonoured reads this copy.
    apiKey = key;
    if (openAIClient != nullptr)
        openAIClient->setApiKey (key);
}

bool TonehavenAudioProcessor::isDevelopmentKeyHonoured() const
{
    // Both conditions are needed: a key of 21 or more characters, and a web origin on this
    // computer.
    return apiKey.length() > 20 && ServiceEndpoints::isLoopbackAddress (ServiceEndpoints::webOrigin());
}

void TonehavenAudioProcessor::cancelAIRequests()
{
    // Advancing the epoch under the lock means any callback holding an older epoch value stops
    // delivering, even if its request is already finished.
    std::lock_guard<std::mutex> l (*lifetimeMutex);
    requestEpoch->advance();
    if (tavilyClient != nullptr)
        tavilyClient->cancelRequests();
    if (openAIClient != nullptr)
        openAIClient->cancelRequests();
}

void TonehavenAudioProcessor::authStateChanged (LicenseManager::AuthState state)
{
    // Only a sign-in with a non-empty token is pushed to the clients; other states leave the
    // clients' tokens as they were.
    if (state != LicenseManager::AuthState::SignedIn || licenseManager == nullptr)
        return;

    auto token = licenseManager->getAccessToken();
    if (token.isEmpty())
        return;

    if (openAIClient != nullptr)
        openAIClient->setUserAccessToken (token);
    if (tavilyClient != nullptr)
        tavilyClient->setUserAccessToken (token);

    // Pending crash reports are sent once a signed-in token is at hand.
    CrashHandler::getInstance()->uploadPendingReports (token);
}

//==============================================================================
// The chat-turn operations. Everything here runs on the message thread except the clients'
// jobs; each callback checks the processor's `alive` flag and, for a turn, that the turn is
// still the current one before it reaches the editor.

/** The editor's callbacks for one turn, silenced once the turn stops being current. */
struct TonehavenAudioProcessor::TurnCallbacks
{
    SharedAliveFlag alive;
    SharedRequestEpoch epoch;
    // The epoch value this turn received when it started; any later advance makes the turn stale.
    std::uint64_t turnEpoch = 0;
    StringCallback onChunk;
    std::function<void()> onComplete;
    StringCallback onError;
    StringCallback onMode;

    // Both must hold: the processor still exists and no newer turn or cancellation has advanced
    // the epoch.
    bool isCurrent() const { return alive->load() && epoch->isCurrent (turnEpoch); }

    void chunk (const juce::String& text) const    { if (isCurrent() && onChunk != nullptr) onChunk (text); }
    void complete() const                          { if (isCurrent() && onComplete != nullptr) onComplete(); }
    void error (const juce::String& text) const    { if (isCurrent() && onError != nullptr) onError (text); }
    void mode (const juce::String& text) const     { if (isCurrent() && onMode != nullptr) onMode (text); }
};

bool TonehavenAudioProcessor::hasCredentials() const
{
    // Either path is enough; a development key counts only while isDevelopmentKeyHonoured is true.
    return (licenseManager != nullptr && licenseManager->getState() == LicenseManager::AuthState::SignedIn)
           || isDevelopmentKeyHonoured();
}

void TonehavenAudioProcessor::postIfAlive (std::function<void()> fn) const
{
    // The flag is checked when the message thread runs the function, not when it is posted.
    juce::MessageManager::callAsync ([flag = alive, fn = std::move (fn)]
    {
        if (flag->load())
            fn();
    });
}

//==============================================================================
void TonehavenAudioProcessor::streamChatRequest (const juce::String& userText, const History& history,
                                                 const juce::StringArray& imagePaths, const juce::StringArray& audioPaths,
                                                 bool /*unused*/, StringCallback onChunk, std::function<void()> onComplete,
                                                 StringCallback onError, const juce::String& measurementText,
                                                 const juce::String& previousMode, StringCallback onMode)
{
    // Errors are always posted rather than called directly, so onError never runs inside the
    // streamChatRequest call itself.
    auto postError = [this, onError] (const juce::String& text)
    {
        postIfAlive ([onError, text] { if (onError != nullptr) onError (text); });
    };

    if (! hasCredentials())
        return postError (notSignedInError);

    if (! imagePaths.isEmpty() && ! audioPaths.isEmpty())
        return postError ("Cannot attach images and audio files simultaneously. Please send them separately.");

    // A mix the assistant never receives must not be answered as if it had: say why it was dropped.
    ChatTurnBuilder::AudioCheck audio;
    // Only the first audio path is checked and sent; any further audio paths are ignored.
    if (! audioPaths.isEmpty())
    {
        audio = ChatTurnBuilder::checkAudioFile (juce::File (audioPaths[0]));
        if (! audio.ok)
            return postError (audio.reason);
    }

    auto turn = std::make_shared<TurnCallbacks>();
    {
        std::lock_guard<std::mutex> l (*lifetimeMutex);
        // Starting the turn cancels whatever both clients were doing and makes earlier turns stale
        // in one step under the lock.
        turn->turnEpoch = requestEpoch->advance();
        tavilyClient->cancelRequests();
        openAIClient->cancelRequests();
    }
    turn->alive = alive;
    turn->epoch = requestEpoch;
    turn->onChunk = std::move (onChunk);
    turn->onComplete = std::move (onComplete);
    turn->onError = std::move (onError);
    turn->onMode = std::move (onMode);

    OpenAIClient::ChatRequest request;
    request.model = "gpt-4o-mini";
    request.maxCompletionTokens = 5000;
    request.temperature = 0.7f;
    // The mode came from a response (and may have been stored since): it must not be able to
    // add header lines of its own.
    const auto modeHeader = previousMode.removeCharacters ("\r\n").trim();
    // Sent only when the cleaned mode is non-empty; the header line ends with CRLF as the client
    // expects.
    if (modeHeader.isNotEmpty())
        request.extraHeaders = "x-tonehaven-prev-mode: " + modeHeader + "\r\n";

    const bool withAudio = ! audioPaths.isEmpty();
    // An audio turn switches model, raises the token limit, sends no system prompt and, below, no
    // web search.
    if (withAudio)
    {
        request.model = "gpt-4o-audio-preview";
        request.modalities = { "text" };
        request.maxCompletionTokens = 8000;
        request.audioFilePath = audioPaths[0];
        request.audioFormat = audio.format;
        if (measurementText.isNotEmpty())
            request.audioMeasurements = measurementText;
    }
    else
    {
        request.messages.add ({ "system", ChatTurnBuilder::systemPrompt() });
    }

    // History goes after any system prompt and before the new user message, oldest first.
    for (auto& entry : history)
        request.messages.add ({ entry.first, entry.second });

    // Plain text needs a string content; any attachment needs an array of content parts starting
    // with the user's text.
    if (imagePaths.isEmpty() && ! withAudio)
    {
        request.messages.add ({ "user", userText });
    }
    else
    {
        juce::Array<juce::var> parts;
        parts.add (ChatTurnBuilder::textPart (userText));

        // At most four images; unreadable ones are skipped, so six paths with one bad file among
        // the first four give three image parts.
        for (int i = 0; i < juce::jmin (4, imagePaths.size()); ++i)
        {
            auto url = ChatTurnBuilder::imageDataUrl (juce::File (imagePaths[i]));
            if (url.isNotEmpty())
                parts.add (ChatTurnBuilder::imagePart (url));
        }

        if (withAudio)
            parts.add (ChatTurnBuilder::audioPart (audio.format));

        request.messages.add ({ "user", juce::var (parts) });
    }

    // Audio requests are never offered the search tool.
    request.enableWebSearch = ! withAudio;

    std::lock_guard<std::mutex> l (*lifetimeMutex);
    // Re-checked under the lock because the epoch may have moved since this turn took it, for
    // example by cancelAIRequests; a stale turn starts nothing.
    if (! turn->isCurrent())
        return;

    auto processorAlive = alive;
    // The tool-call handler is passed only here, not in the follow-up, so a turn runs at most one
    // search round.
    openAIClient->streamChatRequest (
        request,
        [turn] (const juce::String& text) { turn->chunk (text); },
        [turn] { turn->complete(); },
        [turn] (const juce::String& text) { turn->error (text); },
        [this, turn, request, processorAlive] (const juce::Array<OpenAIClient::ToolCall>& calls)
        {
            // Delivered through the chat client, which the processor outlives; the flag covers
            // the moment between the processor's destruction and the client's shutdown.
            if (processorAlive->load())
                runWebSearchRound (turn, request, calls);
        },
        [turn] (const juce::String& mode) { turn->mode (mode); });
}

void TonehavenAudioProcessor::runWebSearchRound (const std::shared_ptr<TurnCallbacks>& turn,
                                                 const OpenAIClient::ChatRequest& request,
                                                 const juce::Array<OpenAIClient::ToolCall>& toolCalls)
{
    // A tool call can arrive after a newer turn started; the stale turn does nothing.
    if (! turn->isCurrent())
        return;

    const OpenAIClient::ToolCall* call = nullptr;
    // Only the first web_search call is handled; other calls in the same batch are dropped.
    for (auto& c : toolCalls)
    {
        if (c.name == "web_search")
        {
            call = &c;
            break;
        }
    }

    if (call == nullptr)
        return turn->error ("Tool call requested but no handler is implemented.");

    // The arguments are JSON text; a missing or non-string query yields an empty string and ends
    // the turn with an error.
    auto query = JsonText::parse (call->arguments)["query"].toString();
    if (query.isEmpty())
        return turn->error ("Web search failed: no query provided");

    // The status line goes into the answer stream itself, ahead of the follow-up's text.
    turn->chunk ("Searching the web...\n\n");

    auto followUp = request;
    // The follow-up is a copy of the first request with the search tool removed.
    followUp.enableWebSearch = false;
    auto toolCall = *call;
    auto processorAlive = alive;

    std::lock_guard<std::mutex> l (*lifetimeMutex);
    if (! turn->isCurrent())
        return;

    // Mutable because the callback appends to its own copy of followUp; five results are asked
    // for.
    tavilyClient->searchAsync (query, [this, turn, followUp, toolCall, processorAlive] (const TavilyClient::SearchResponse& response) mutable
    {
        if (! processorAlive->load() || ! turn->isCurrent())
            return;

        // Rebuilds the model's tool call so the follow-up carries the assistant message with
        // tool_calls followed by the tool's answer under the same id.
        auto callObject = JsonText::object ({ { "id", toolCall.id },
                                    { "type", "function" },
                                    { "function", JsonText::object ({ { "name", toolCall.name }, { "arguments", toolCall.arguments } }) } });
        juce::Array<juce::var> calls;
        calls.add (callObject);
        followUp.messages.add ({ "assistant", JsonText::object ({ { "role", "assistant" }, { "content", juce::var() }, { "tool_calls", calls } }) });
        followUp.messages.add ({ "tool", JsonText::object ({ { "role", "tool" }, { "tool_call_id", toolCall.id },
                                                   { "content", webSearchResultText (response) } }) });

        std::lock_guard<std::mutex> lock (*lifetimeMutex);
        // Checked again under the lock after building the messages, so a turn made stale meanwhile
        // starts no follow-up.
        if (! turn->isCurrent())
            return;

        // The form without a tool-call handler: at most one search per turn.
        openAIClient->streamChatRequest (
            followUp,
            [turn] (const juce::String& text) { turn->chunk (text); },
            [turn] { turn->complete(); },
            [turn] (const juce::String& text) { turn->error (text); },
            [turn] (const juce::String& mode) { turn->mode (mode); });
    }, searchResultCount, true);
}

juce::String TonehavenAudioProcessor::webSearchResultText (const TavilyClient::SearchResponse& response)
{
    // A failed search still becomes the tool's answer, so the model can say the search failed.
    if (! response.success)
        return "Web search failed: " + response.error;

    juce::String r;
    r << "Web search results for: " << response.query << "\n\n";
    if (response.answer.isNotEmpty())
        r << "Summary: " << response.answer << "\n\n";
    r << "Sources:\n";
    // Each source's content is cut to 200 characters and always followed by "...", even when
    // shorter.
    for (int i = 0; i < juce::jmin (searchResultCount, response.results.size()); ++i)
    {
        auto& result = response.results.getReference (i);
        r << "- " << result.title << " (" << result.url << ")\n"
          << "  " << result.content.substring (0, 200) << "...\n\n";
    }
    return r;
}

//==============================================================================
void TonehavenAudioProcessor::generateTitleAsync (const juce::String& firstUserMessage, StringCallback callback)
{
    // Without credentials the callback still arrives, posted, with an empty title.
    if (! hasCredentials())
        return postIfAlive ([callback] { if (callback != nullptr) callback ({}); });

    openAIClient->generateTitleAsync (firstUserMessage, [callback, flag = alive] (const juce::String& title)
    {
        // The title is dropped silently once the processor is gone.
        if (flag->load() && callback != nullptr)
            callback (title);
    });
}

void TonehavenAudioProcessor::sendMemorySummary (const juce::String& internalHeader, int maxTokens,
                                                 const juce::String& systemPrompt, const juce::String& userContent,
                                                 StringCallback callback)
{
    if (! hasCredentials())
        return postIfAlive ([callback] { if (callback != nullptr) callback ({}); });

    OpenAIClient::ChatRequest request;
    request.model = "gpt-4o-mini";
    request.maxCompletionTokens = maxTokens;
    // A low temperature and a caller-chosen token limit; the internal header marks the request by
    // kind.
    request.temperature = 0.2f;
    request.extraHeaders = "X-Tonehaven-Internal: " + internalHeader + "\r\n";
    request.messages.add ({ "system", systemPrompt });
    request.messages.add ({ "user", userContent });

    // Scope Chat: a new turn or cancelAIRequests cancels a summary still in flight.
    openAIClient->sendChatRequestAsync (request, [callback, flag = alive] (const OpenAIClient::ChatResponse& response)
    {
        if (flag->load() && callback != nullptr)
            callback (response.success ? response.content.trim() : juce::String());
    }, OpenAIClient::CancelScope::Chat);
}

void TonehavenAudioProcessor::generateImageMemorySummaryAsync (const juce::String& userPrompt, const juce::String& assistantResponse,
                                                               const juce::String& imageHash, StringCallback callback)
{
    // Content layout: hash line, prompt, blank line, then the answer; capped at 350 tokens.
    sendMemorySummary ("image_memory_summary", 350, ChatTurnBuilder::imageMemorySystemPrompt(),
                       "ImageHash: " + imageHash + "\n" + "UserPrompt: " + userPrompt + "\n\n" + "AssistantResponse:\n" + assistantResponse,
                       std::move (callback));
}

void TonehavenAudioProcessor::generateAudioMemorySummaryAsync (const juce::String& userPrompt, const juce::String& assistantResponse,
                                                               const juce::String& audioHash, const juce::String& measurementText,
                                                               StringCallback callback)
{
    juce::String user = "AudioHash: " + audioHash + "\n";
    // The measurements block is added only when there are measurements, between the hash and the
    // prompt.
    if (measurementText.isNotEmpty())
        user << "\nMEASUREMENTS (already authoritative; do not restate numbers):\n" << measurementText << "\n";
    user << "\nUserPrompt: " << userPrompt << "\n\n" << "AssistantResponse:\n" << assistantResponse;

    sendMemorySummary ("audio_memory_summary", 500, ChatTurnBuilder::audioMemorySystemPrompt(), user, std::move (callback));
}

void TonehavenAudioProcessor::uploadAudioFileAsync (const juce::File& file, const juce::String& format,
                                                    std::function<void (double)> onProgress,
                                                    OpenAIClient::UploadDoneCallback onDone,
                                                    std::shared_ptr<std::atomic<bool>> cancelFlag)
{
    // Unlike the other calls this checks only that a client exists, not credentials; the failure
    // is posted.
    if (openAIClient == nullptr)
        return postIfAlive ([onDone] { if (onDone != nullptr) onDone (false, {}, "Not ready to upload."); });

    openAIClient->uploadAudioAttachmentAsync (file, format, std::move (onProgress), std::move (onDone), std::move (cancelFlag));
}

void TonehavenAudioProcessor::sendChatRequestAsync (const juce::String& userText, StringCallback callback)
{
    if (! hasCredentials())
        return postIfAlive ([callback] { if (callback != nullptr) callback (notSignedInError); });

    OpenAIClient::ChatRequest request;
    request.model = "gpt-4o-mini";
    request.maxCompletionTokens = 5000;
    request.temperature = 0.7f;
    request.messages.add ({ "system", ChatTurnBuilder::oneShotSystemPrompt() });
    request.messages.add ({ "user", userText });

    openAIClient->sendChatRequestAsync (request, [callback, flag = alive] (const OpenAIClient::ChatResponse& response)
    {
        if (flag->load() && callback != nullptr)
            callback (response.success ? response.content : "Error: " + response.error);
    }, OpenAIClient::CancelScope::Chat);
}
