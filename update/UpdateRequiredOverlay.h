#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TonehavenAudioProcessorEditor;

/** The overlay that asks for a required update. So far it stays hidden; the update overlay code
    gives it its steps. Message thread only. */
class UpdateRequiredOverlay final : public juce::Component
{
public:
    explicit UpdateRequiredOverlay (TonehavenAudioProcessorEditor& editor);

private:
    TonehavenAudioProcessorEditor& editor;
};
