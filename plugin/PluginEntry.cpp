#include "plugin/PluginProcessor.h"
#include "crash/CrashHandler.h"
#include "ui/PluginEditor.h"

#include <juce_events/juce_events.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Only a standalone app sets the application factory; inside a host the host owns crashes.
    if (juce::JUCEApplicationBase::createInstance != nullptr)
        CrashHandler::getInstance()->install();

    TonehavenAudioProcessor::setEditorFactory ([] (TonehavenAudioProcessor& p) -> juce::AudioProcessorEditor*
    {
        return new TonehavenAudioProcessorEditor (p);
    });

    auto* processor = new TonehavenAudioProcessor();

    // A static service key from the environment lets a developer chat against the local service
    // without an account (scripts/run.sh sets it to the local service's development key).
    auto key = juce::SystemStats::getEnvironmentVariable ("TONEHAVEN_API_KEY", {}).trim();
    if (key.isNotEmpty())
        processor->setApiKey (key);

    return processor;
}
