#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "Show earlier messages" pill at the top of the chat. Message thread only. */
class ShowMoreButton final : public juce::Component
{
public:
    static constexpr const char* text = "Show earlier messages";

    ShowMoreButton();

    std::function<void()> onClick;
    /** Acts as a click does. */
    void triggerClick() { if (onClick != nullptr) onClick(); }
    void setScale (float newScale);
    /** Width of the text at the current scale. */
    int getTextWidth() const;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override  { repaint(); }
    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::Font font() const;
    float scale = 1.0f;
};
