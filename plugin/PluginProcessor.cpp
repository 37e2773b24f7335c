#include "plugin/PluginProcessor.h"

#include "base/ClientReaper.h"
#include "base/SharedWorkerServices.h"
#include "crash/CrashHandler.h"
#include "service/ServiceEndpoints.h"
#include "store/PlatformPaths.h"
#include "update/UpdateChecker.h"

namespace
{
    TonehavenAudioProcessor::EditorFactory& editorFactorySlot()
    {
        static TonehavenAudioProcessor::EditorFactory factory;
        return factory;
    }

    std::function<bool()>& inputMutedProbeSlot()
    {
        static std::function<bool()> probe;
        return probe;
    }

    const juce::Identifier darkThemeId ("uiIsDarkTheme");
    const juce::Identifier shrunkId ("uiIsShrunk");
    const juce::Identifier trendingCategoryId ("trendingCategory");
    const juce::Identifier totalCostId ("totalCostUSD");
}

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
    UpdateChecker::connectClients();

    openAIClient = std::make_unique<OpenAIClient>();
    tavilyClient = std::make_unique<TavilyClient>();
    licenseManager = std::make_unique<LicenseManager>();

    licenseManager->setAuthConfig (ServiceEndpoints::authBaseUrl(), ServiceEndpoints::authPublicKey());
    licenseManager->addListener (this);

    installTokenProviders();

    licenseManager->initialise();
}

TonehavenAudioProcessor::~TonehavenAudioProcessor()
{
    licenseManager->removeListener (this);

    {
        std::lock_guard<std::mutex> l (*lifetimeMutex);
        alive->store (false);
        requestEpoch->advance();
    }

    tokenProvidersEnabled->store (false);

    openAIClient->beginShutdown();
    tavilyClient->beginShutdown();
    licenseManager->beginShutdown();

    ClientReaper::reap (std::move (openAIClient));
    ClientReaper::reap (std::move (tavilyClient));

    // A token lookup that started before the providers were disabled may still be running inside
    // the session; taking the token mutex once on the clean-up thread waits for it to leave.
    // Moved into the closure so that the clean-up thread always drops the last reference.
    std::shared_ptr<LicenseManager> session (std::move (licenseManager));
    ClientReaper::reapImpl ([session = std::move (session), mutex = tokenMutex]() mutable
    {
        { std::lock_guard<std::mutex> l (*mutex); }
        session.reset();
    });
}

void TonehavenAudioProcessor::installTokenProviders()
{
    auto makeProvider = [session = licenseManager.get(), mutex = tokenMutex, enabled = tokenProvidersEnabled] (bool force)
    {
        return [session, mutex, enabled, force]() -> juce::String
        {
            std::lock_guard<std::mutex> l (*mutex);
            if (! enabled->load())
                return {};
            return session->getValidAccessToken (60, force);
        };
    };

    openAIClient->setAccessTokenProvider (makeProvider (false));
    tavilyClient->setAccessTokenProvider (makeProvider (false));
    openAIClient->setForcedRefreshTokenProvider (makeProvider (true));
    tavilyClient->setForcedRefreshTokenProvider (makeProvider (true));
}

//==============================================================================
bool TonehavenAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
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
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    // Only read: what passes through stays as it came.
    mixCapture.push (buffer, numInputs);

    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* TonehavenAudioProcessor::createEditor()
{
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
    return probe != nullptr && probe();
}

//==============================================================================
void TonehavenAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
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
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);
    // JUCE reads almost any byte sequence as some tree; only our own type counts as a saved state.
    auto state = juce::ValueTree::readFromStream (in);
    if (! state.isValid() || ! state.hasType (stateType))
        return;

    if (state.hasProperty (darkThemeId))
        uiIsDarkTheme = (bool) state[darkThemeId];
    if (state.hasProperty (shrunkId))
        uiIsShrunk = (bool) state[shrunkId];
    if (state.hasProperty (trendingCategoryId))
        trendingCategory = (int) state[trendingCategoryId] != 0 ? 1 : 0;
    if (state.hasProperty (totalCostId) && openAIClient != nullptr)
        openAIClient->getUsageTracker().setTotalCost ((double) state[totalCostId]);

    freshInstance = false;
}

//==============================================================================
void TonehavenAudioProcessor::setApiKey (const juce::String& key)
{
    apiKey = key;
    if (openAIClient != nullptr)
        openAIClient->setApiKey (key);
}

bool TonehavenAudioProcessor::isDevelopmentKeyHonoured() const
{
    return apiKey.length() > 20 && ServiceEndpoints::isLoopbackAddress (ServiceEndpoints::webOrigin());
}

void TonehavenAudioProcessor::cancelAIRequests()
{
    std::lock_guard<std::mutex> l (*lifetimeMutex);
    requestEpoch->advance();
    if (tavilyClient != nullptr)
        tavilyClient->cancelRequests();
    if (openAIClient != nullptr)
        openAIClient->cancelRequests();
}

void TonehavenAudioProcessor::authStateChanged (LicenseManager::AuthState state)
{
    if (state != LicenseManager::AuthState::SignedIn || licenseManager == nullptr)
        return;

    auto token = licenseManager->getAccessToken();
    if (token.isEmpty())
        return;

    if (openAIClient != nullptr)
        openAIClient->setUserAccessToken (token);
    if (tavilyClient != nullptr)
        tavilyClient->setUserAccessToken (token);

    CrashHandler::getInstance()->uploadPendingReports (token);
}
