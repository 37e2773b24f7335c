#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class IconCache;

/** The "What’s Hot!" pill that brings the trending picks back. Message thread only. */
class RegenerateButtonComponent final : public juce::Button
{
public:
    explicit RegenerateButtonComponent (IconCache& icons);

    static constexpr const char* label = "What\xe2\x80\x99s Hot!";

private:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    IconCache& icons;
    juce::Image scaledIcon;
};
