#pragma once

#include "trending/TrendingView.h"

/** Keeps up to two components transparent for a delay, then fades them in (ease in and out) at
    60 Hz. It holds the components weakly. Message thread only. */
class TrendingView::ArrowsDelayedFadeTimer final : private juce::Timer
{
public:
    ArrowsDelayedFadeTimer (juce::Component* a, juce::Component* b, int delayMs, int durationMs, std::function<double()> clock);
    ~ArrowsDelayedFadeTimer() override { stopTimer(); }

    void tick();
    bool isRunning() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override { tick(); }
    void setAlpha (float alpha);

    juce::Component::SafePointer<juce::Component> first, second;
    int delayMs, durationMs;
    double startMs;
    std::function<double()> clock;
};
