/*
 * Implements the delayed arrow fade. The constructor reads the clock and makes both components
 * transparent. Each 60 Hz tick then measures the time past the delay and sets the eased alpha,
 * ending fully opaque.
 */
#include "trending/TrendingArrowsFade.h"

TrendingView::ArrowsDelayedFadeTimer::ArrowsDelayedFadeTimer (juce::Component* a, juce::Component* b, int delay, int duration,
                                                              std::function<double()> c)
    : first (a), second (b), delayMs (juce::jmax (0, delay)), durationMs (juce::jmax (1, duration)), clock (std::move (c))
{
    startMs = clock();
    setAlpha (0.0f);
    startTimerHz (60);
}

void TrendingView::ArrowsDelayedFadeTimer::setAlpha (float alpha)
{
    for (auto* c : { first.getComponent(), second.getComponent() })
        if (c != nullptr)
            c->setAlpha (alpha);
}

void TrendingView::ArrowsDelayedFadeTimer::tick()
{
    // With start 1000, delay 300 and duration 200, a clock reading of 1400 gives elapsed 100 and p
    // 0.5.
    const auto elapsed = clock() - startMs - delayMs;
    if (elapsed < 0.0)
        return;

    const auto p = elapsed / durationMs;
    // Once both components are gone there is nothing left to fade, so the timer stops.
    if (p >= 1.0 || (first == nullptr && second == nullptr))
    {
        setAlpha (1.0f);
        stopTimer();
        return;
    }
    setAlpha ((float) TrendingCarouselLayout::ease (p));
}
