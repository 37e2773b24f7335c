#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The profile area's exit sign: a bracket open to the right with an arrow leaving it. */
class SignOutButton final : public juce::Button
{
public:
    SignOutButton();

private:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
