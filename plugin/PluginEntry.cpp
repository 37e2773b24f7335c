#include "plugin/PluginProcessor.h"
#include "crash/CrashHandler.h"
#include "ui/editor/PluginEditor.h"

#include <juce_events/juce_events.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Only a standalone app sets the application factory; inside a host the host owns crashes.
    if (juce::JUCEApplicationBase::createInstance != nullptr)
        CrashHandler::getInstance()->install();

    TonehavenAudioProcessor::setEditorFactory ([] (TonehavenAudioProcessor& p) -> juce::AudioProcessorEditor*
    {
        return new TonehavenAudioProcessorEditor (p);
    });

    // The standalone app feeds silence while its "Mute audio input" option is on (the default),
    // so listening there has to know about it.
    TonehavenAudioProcessor::setInputMutedProbe ([]
    {
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            return (bool) holder->getMuteInputValue().getValue();
        return false;
    });

    auto* processor = new TonehavenAudioProcessor();

    // A static service key from the environment lets a developer chat against the local service
    // without an account (scripts/run.sh sets it to the local service's development key).
    auto key = juce::SystemStats::getEnvironmentVariable ("TONEHAVEN_API_KEY", {}).trim();
    if (key.isNotEmpty())
        processor->setApiKey (key);

    return processor;
}
