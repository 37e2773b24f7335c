/*
 * Fades a scroll bar in and out. Scroll moves and mouse enter or exit call noteActivity, which
 * stamps the time and starts a 30 Hz timer. Each tick steps alpha toward targetAlpha, and the
 * timer stops once there is nothing left to change.
 */
#include "ui/chat/ScrollbarAutoHider.h"

ScrollbarAutoHider::ScrollbarAutoHider (juce::ScrollBar& b, bool applyAlpha) : bar (b), apply (applyAlpha)
{
    if (apply)
        bar.setAlpha (0.0f);
    bar.addListener (this);
    bar.addMouseListener (this, true);
}

ScrollbarAutoHider::~ScrollbarAutoHider()
{
    stopTimer();
    bar.removeListener (this);
    bar.removeMouseListener (this);
}

float ScrollbarAutoHider::targetAlpha() const
{
    // Example: a scroll at t=5000 holds the target at 1 until t=6000. lastActivity starts far in
    // the past, so a fresh hider targets 0.
    return mouseOver || now() - lastActivity < holdMs ? 1.0f : 0.0f;
}

void ScrollbarAutoHider::noteActivity()
{
    lastActivity = now();
    if (! isTimerRunning())
        startTimerHz (30);
}

void ScrollbarAutoHider::setMouseOver (bool over)
{
    mouseOver = over;
    noteActivity();
}

void ScrollbarAutoHider::timerCallback()
{
    const auto target = targetAlpha();
    // Going from 0 to 1 takes eight ticks: seven steps reach 28/30, and jmin clamps the eighth.
    const auto next = alpha < target ? juce::jmin (target, alpha + stepPerTick) : juce::jmax (target, alpha - stepPerTick);
    if (! juce::approximatelyEqual (next, alpha))
    {
        alpha = next;
        if (apply)
            bar.setAlpha (alpha);
        if (onAlphaChanged != nullptr)
            onAlphaChanged (alpha);
    }

    // Faded out, or held by the mouse (leaving restarts it): nothing moves until new activity.
    if (alpha <= 0.0f || (mouseOver && alpha >= 1.0f))
        stopTimer();
}
