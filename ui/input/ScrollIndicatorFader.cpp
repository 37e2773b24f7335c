/*
 * Animates one opacity value towards 1 while the field is hovered or was recently scrolled, and
 * towards 0 otherwise, calling the repaint callback on each change. setHovered and noteScrolled
 * start the timer. The timer stops itself once the opacity rests and no scroll hold is pending.
 */
#include "ui/input/ScrollIndicatorFader.h"

ScrollIndicatorFader::ScrollIndicatorFader (std::function<void()> repaintCallback)
    : repaint (std::move (repaintCallback))
{
}

ScrollIndicatorFader::~ScrollIndicatorFader()
{
    stopTimer();
}

void ScrollIndicatorFader::setHovered (bool isHovered)
{
    // Repeated calls with the same state neither restart the timer nor change anything.
    if (hovered == isHovered)
        return;
    hovered = isHovered;
    startTimerHz (tickHz);
}

void ScrollIndicatorFader::noteScrolled()
{
    scrolledRecently = true;
    lastScrollMs = juce::Time::getMillisecondCounter();
    startTimerHz (tickHz);
}

void ScrollIndicatorFader::hideNow()
{
    stopTimer();
    scrolledRecently = false;
    if (opacity != 0.0f)
    {
        opacity = 0.0f;
        if (repaint)
            repaint();
    }
}

float ScrollIndicatorFader::targetOpacity() const noexcept
{
    return (hovered || scrolledRecently) ? 1.0f : 0.0f;
}

void ScrollIndicatorFader::timerCallback()
{
    // Unsigned subtraction keeps the elapsed time correct across a wrap of the millisecond
    // counter.
    if (scrolledRecently && juce::Time::getMillisecondCounter() - lastScrollMs > (juce::uint32) holdAfterScrollMs)
        scrolledRecently = false;

    const float target = targetOpacity();
    // Quick to appear, slower to leave, so a flick of the wheel does not flash.
    const float step = target > opacity ? 0.25f : 0.08f;
    // Example: from 0 to 1 takes four ticks of 0.25; from 1 down to 0 takes about 13 ticks of
    // 0.08, roughly 0.43 s at 30 Hz.
    const float next = target > opacity ? juce::jmin (target, opacity + step) : juce::jmax (target, opacity - step);
    if (next != opacity)
    {
        opacity = next;
        if (repaint)
            repaint();
    }
    else if (! scrolledRecently)
    {
        stopTimer();
    }
}
