#pragma once

#include "account/LicenseManager.h"
#include "base/RequestEpoch.h"
#include "plugin/listen/MixCapture.h"
#include "service/OpenAIClient.h"
#include "service/TavilyClient.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <mutex>

/** One plug-in instance: passes audio through untouched, owns the instance's service clients
    and sign-in session, keeps four small values in the host's project, and creates the editor.

    Threading: the audio thread runs processBlock only. Construction, destruction, the host's
    state calls, the editor accessors and authStateChanged run on the message thread. Worker
    threads call the token providers, which serialise on tokenMutex. Destruction never waits for
    the network: the clients are handed to the clean-up pool. Every asynchronous callback holds
    `alive` and a remembered `requestEpoch` value and does nothing once either has moved on. */
class ChatSession;

class TonehavenAudioProcessor final : public juce::AudioProcessor,
                                      private LicenseManager::Listener
{
public:
    TonehavenAudioProcessor();
    ~TonehavenAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double newSampleRate, int maxBlockSize) override { mixCapture.formatChanged (newSampleRate, maxBlockSize); }
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Tonehaven"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** The development key: taken as a session only while the service's web origin is on this
        computer, and never sent anywhere else. */
    void setApiKey (const juce::String& key);
    /** True when a development key is set and the web origin is a loopback address. */
    bool isDevelopmentKeyHonoured() const;
    juce::String getApiKey() const { return apiKey; }

    bool getUIThemeIsDark() const noexcept      { return uiIsDarkTheme; }
    void setUIThemeIsDark (bool dark) noexcept  { uiIsDarkTheme = dark; }
    bool getUIShrunk() const noexcept           { return uiIsShrunk; }
    void setUIShrunk (bool shrunk) noexcept     { uiIsShrunk = shrunk; }
    int getTrendingCategory() const noexcept    { return trendingCategory; }
    void setTrendingCategory (int category) noexcept { trendingCategory = category != 0 ? 1 : 0; }

    /** True until a saved state has been restored; the editor picks its first size from it. */
    bool isFreshInstance() const noexcept       { return freshInstance; }

    /** Disowns all running AI work: callbacks of earlier turns go silent. */
    void cancelAIRequests();

    //==============================================================================
    // Chat-turn operations. Called on the message thread; every callback arrives there too.
    using StringCallback = std::function<void (const juce::String&)>;
    using History = juce::Array<std::pair<juce::String, juce::String>>; // (role, content), oldest first

    /** One user turn as a streamed answer. Starting a turn silences the previous one: a turn that
        stops being current calls none of its callbacks any more. Exactly one of onComplete and
        onError ends a current turn. `unused` has no effect. */
    void streamChatRequest (const juce::String& userText, const History& history,
                            const juce::StringArray& imagePaths, const juce::StringArray& audioPaths, bool unused,
                            StringCallback onChunk, std::function<void()> onComplete, StringCallback onError,
                            const juce::String& measurementText, const juce::String& previousMode,
                            StringCallback onMode);

    /** A short title for a new conversation; "" when none could be made. */
    void generateTitleAsync (const juce::String& firstUserMessage, StringCallback callback);

    /** Hidden summaries kept with a conversation; "" on failure. A new turn cancels them. */
    void generateImageMemorySummaryAsync (const juce::String& userPrompt, const juce::String& assistantResponse,
                                          const juce::String& imageHash, StringCallback callback);
    void generateAudioMemorySummaryAsync (const juce::String& userPrompt, const juce::String& assistantResponse,
                                          const juce::String& audioHash, const juce::String& measurementText,
                                          StringCallback callback);

    /** Uploads a mix ahead of its turn; a later turn with the same file reuses the upload. */
    void uploadAudioFileAsync (const juce::File& file, const juce::String& format,
                               std::function<void (double)> onProgress,
                               OpenAIClient::UploadDoneCallback onDone,
                               std::shared_ptr<std::atomic<bool>> cancelFlag);

    /** A one-shot question without history; the reply text, or "Error: ..." */
    void sendChatRequestAsync (const juce::String& userText, StringCallback callback);

    /** Signed in, or a static key longer than 20 characters. */
    bool hasCredentials() const;

    /** The tool result the model receives after a web search. */
    static juce::String webSearchResultText (const TavilyClient::SearchResponse& response);

    static constexpr const char* notSignedInError = "Error: You are not signed in. Please sign in to Tonehaven to continue.";

    //==============================================================================
    LicenseManager* getLicenseManager() const noexcept { return licenseManager.get(); }
    OpenAIClient* getOpenAIClient() const noexcept     { return openAIClient.get(); }
    TavilyClient* getTavilyClient() const noexcept     { return tavilyClient.get(); }
    /** The instance's chat: its conversations and running turn, kept while windows come and go. */
    ChatSession& getChatSession();

    /** What the window records when the user asks it to listen. */
    MixCapture& getMixCapture() noexcept               { return mixCapture; }

    const SharedAliveFlag& getAliveFlag() const noexcept       { return alive; }
    const SharedRequestEpoch& getRequestEpoch() const noexcept { return requestEpoch; }

    /** The window code registers how editors are made, so that this class stays free of it. */
    using EditorFactory = std::function<juce::AudioProcessorEditor* (TonehavenAudioProcessor&)>;
    static void setEditorFactory (EditorFactory factory);

    /** The standalone app tells whether its audio input is muted (its wrapper owns that switch);
        inside a host nothing is registered and the input counts as heard. */
    static void setInputMutedProbe (std::function<bool()> probe);
    static bool isInputMuted();

    static constexpr const char* stateType = "TonehavenState";

private:
    struct TurnCallbacks;

    void authStateChanged (LicenseManager::AuthState state) override;
    void runWebSearchRound (const std::shared_ptr<TurnCallbacks>& turn, const OpenAIClient::ChatRequest& request,
                            const juce::Array<OpenAIClient::ToolCall>& toolCalls);
    void sendMemorySummary (const juce::String& internalHeader, int maxTokens, const juce::String& systemPrompt,
                            const juce::String& userContent, StringCallback callback);
    void postIfAlive (std::function<void()> fn) const;
    void installTokenProviders();

    juce::String apiKey;
    bool uiIsDarkTheme = false;
    bool uiIsShrunk = false;
    int trendingCategory = 1;
    bool freshInstance = true;

    std::unique_ptr<LicenseManager> licenseManager;
    std::unique_ptr<OpenAIClient> openAIClient;
    std::unique_ptr<TavilyClient> tavilyClient;

    SharedAliveFlag alive;
    SharedRequestEpoch requestEpoch;
    std::shared_ptr<std::mutex> lifetimeMutex;
    std::shared_ptr<std::mutex> tokenMutex;
    std::shared_ptr<std::atomic<bool>> tokenProvidersEnabled;

    MixCapture mixCapture;
    std::unique_ptr<ChatSession> chatSession;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonehavenAudioProcessor)
};
