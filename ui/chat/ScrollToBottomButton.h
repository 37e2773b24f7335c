#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The round button at the chat's lower right that jumps to the newest message. Its arrow
    follows the theme; it is rebuilt when the theme changed since the last paint. Message thread
    only. */
class ScrollToBottomButton final : public juce::Component
{
public:
    ScrollToBottomButton();

    std::function<void()> onClick;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    std::unique_ptr<juce::Drawable> icon;
    int iconTheme = -1;
};
