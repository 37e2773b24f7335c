/*
 * Runs the wheel hooks around each event and replaces sub-pixel inertial wheel events with a
 * one-pixel drift driven by its timer.
 */
#include "ui/chat/ChatScrollViewport.h"

ChatScrollViewport::ChatScrollViewport()
{
    setName ("ChatViewport");
}

bool ChatScrollViewport::moveBy (int dy)
{
    const auto before = getViewPositionY();
    setViewPosition (getViewPositionX(), before + dy);
    return getViewPositionY() != before;
}

void ChatScrollViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (onWheelBegin != nullptr)
        onWheelBegin();
    handleWheel (e, wheel);
    if (onWheelEnd != nullptr)
        onWheelEnd();
}

void ChatScrollViewport::handleWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The framework turns a wheel delta into pixels with its single-step size times 14.
    const auto pixels = 16.0f * std::abs (wheel.deltaY) * 14.0f;
    // For example, deltaY 0.004 gives 0.896 pixels and drifts, while 0.005 gives 1.12 and scrolls
    // normally.
    if (wheel.isInertial && wheel.isSmooth && wheel.deltaY != 0.0f && pixels < 1.0f)
    {
        drift = wheel.deltaY > 0.0f ? -1 : 1;
        lastInertialEvent = now();
        // The timer starts only when the first step moved the view; setViewPosition clamps, so
        // moveBy is false at either end.
        if (! isCurrentlyScrollingOnDrag() && moveBy (drift))
        {
            if (! isTimerRunning())
                startTimerHz (60);
        }
        return;
    }

    // Any whole-pixel or non-inertial event ends the drift before the base class scrolls.
    stopTimer();
    drift = 0;
    juce::Viewport::mouseWheelMove (e, wheel);
}

void ChatScrollViewport::timerCallback()
{
    if (now() - lastInertialEvent >= driftHoldMs || drift == 0 || ! moveBy (drift))
    {
        stopTimer();
        drift = 0;
    }
}

void ChatScrollViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (onVisibleAreaChanged != nullptr)
        onVisibleAreaChanged();
}
