#pragma once

#include "account/LicenseManager.h"
#include "service/OpenAIClient.h"
#include "service/RequestEpoch.h"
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
class TonehavenAudioProcessor final : public juce::AudioProcessor,
                                      private LicenseManager::Listener
{
public:
    TonehavenAudioProcessor();
    ~TonehavenAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double, int) override {}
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
    void setApiKey (const juce::String& key);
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
    LicenseManager* getLicenseManager() const noexcept { return licenseManager.get(); }
    OpenAIClient* getOpenAIClient() const noexcept     { return openAIClient.get(); }
    TavilyClient* getTavilyClient() const noexcept     { return tavilyClient.get(); }

    const SharedAliveFlag& getAliveFlag() const noexcept       { return alive; }
    const SharedRequestEpoch& getRequestEpoch() const noexcept { return requestEpoch; }

    /** The window code registers how editors are made, so that this class stays free of it. */
    using EditorFactory = std::function<juce::AudioProcessorEditor* (TonehavenAudioProcessor&)>;
    static void setEditorFactory (EditorFactory factory);

    static constexpr const char* stateType = "TonehavenState";

private:
    void authStateChanged (LicenseManager::AuthState state) override;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonehavenAudioProcessor)
};
