#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class IconCache;

/** The "+ New chat" pill. With a long-press callback, holding it for 600 ms without moving more
    than 8 pixels fires the callback and sets the long-press flag, so the owner can ignore the
    click that ends the press.

    Threading: message thread only. */
class NewChatButtonWithBackground final : public juce::Button,
                                          private juce::Timer
{
public:
    static constexpr int longPressMs = 600;
    static constexpr float moveTolerance = 8.0f;

    NewChatButtonWithBackground (const juce::String& name, IconCache& icons);

    void setLongPressCallback (std::function<void()> callback) { onLongPress = std::move (callback); }
    /** True once after a long press fired; reading it clears it. */
    bool consumeLongPress() noexcept;
    bool isLongPressPending() const noexcept { return isTimerRunning(); }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** Fires a pending long press at once, as if 600 ms had passed. */
    void fireLongPressForTesting() { timerCallback(); }

private:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void timerCallback() override;

    IconCache& icons;
    std::function<void()> onLongPress;
    juce::Point<float> pressPosition;
    bool longPressFired = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewChatButtonWithBackground)
};
