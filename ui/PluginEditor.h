/*
 * Declares the plug-in editor. It keeps a reference to its processor for painting, cannot be
 * copied, and is leak-checked through the JUCE macro.
 */
#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The chat window of one plug-in instance. */
class TonehavenAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit TonehavenAudioProcessorEditor (TonehavenAudioProcessor& processor);
    ~TonehavenAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /* A reference, so the processor must outlive the editor. */
    TonehavenAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonehavenAudioProcessorEditor)
};
