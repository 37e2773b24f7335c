/*
 * Editor window for one processor. It sizes itself to 1036 by 670 and fills its background by the
 * processor's dark or light theme flag.
 */
#include "ui/PluginEditor.h"

TonehavenAudioProcessorEditor::TonehavenAudioProcessorEditor (TonehavenAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (1036, 670);
}

TonehavenAudioProcessorEditor::~TonehavenAudioProcessorEditor() = default;

void TonehavenAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (processor.getUIThemeIsDark() ? juce::Colour (0xff15161a) : juce::Colour (0xfff7f7fa));
}

void TonehavenAudioProcessorEditor::resized() {}
