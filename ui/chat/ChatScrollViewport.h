#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The chat's viewport. The tail of an inertial trackpad scroll arrives as events too small to
    move a whole pixel, which would stop the content with a jolt: such events set a drift of one
    pixel per 60 Hz tick that runs until they have stopped for 55 ms or the view cannot move on.
    Message thread only. */
class ChatScrollViewport final : public juce::Viewport,
                                 private juce::Timer
{
public:
    static constexpr double driftHoldMs = 55.0;

    ChatScrollViewport();

    /** Runs after every change of the visible area (culling, scroll controls). */
    std::function<void()> onVisibleAreaChanged;
    /** Run around the handling of each wheel event (the view's scrolling state and scroll mode). */
    std::function<void()> onWheelBegin, onWheelEnd;
    std::function<double()> now = [] { return juce::Time::getMillisecondCounterHiRes(); };

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void visibleAreaChanged (const juce::Rectangle<int>& area) override;

    bool isDrifting() const { return isTimerRunning(); }
    int getDrift() const noexcept { return drift; }
    /** One drift step, as the timer runs it. */
    void tick() { timerCallback(); }

private:
    void timerCallback() override;
    void handleWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);
    bool moveBy (int dy);

    int drift = 0;
    double lastInertialEvent = 0.0;
};
