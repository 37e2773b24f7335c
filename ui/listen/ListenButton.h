#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The input bar's Listen control: a small waveform while idle, a stop square in a red disc while
    a capture runs. Drawn in code in the theme's colours. Message thread only. */
class ListenButton final : public juce::Button
{
public:
    ListenButton();

    void setListening (bool shouldShowListening);
    bool isListening() const noexcept { return listening; }
    void setIconColour (juce::Colour colour);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    bool listening = false;
    juce::Colour iconColour { 0xff374957 };
};
