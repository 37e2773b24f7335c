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

    return new TonehavenAudioProcessor();
}
