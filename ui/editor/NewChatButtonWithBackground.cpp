/*
 * Draws the new-chat pill from cached SVG artwork, with a white tint on hover or press and the
 * label text on top, and adds long-press detection on top of juce::Button's own click handling. A
 * press starts a one-shot timer only when a long-press callback is set. Dragging past the
 * tolerance, releasing or leaving the button cancels the timer. When the timer runs out, it sets a
 * flag and calls the callback. juce::Button still delivers the click when the mouse comes up after
 * a long press, so the owner reads consumeLongPress in its click handler to tell the two apart.
 */
#include "ui/editor/NewChatButtonWithBackground.h"

#include "ui/look/IconCache.h"
#include "ui/look/Typography.h"

NewChatButtonWithBackground::NewChatButtonWithBackground (const juce::String& name, IconCache& iconCache)
    : juce::Button (name), icons (iconCache)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

bool NewChatButtonWithBackground::consumeLongPress() noexcept
{
    // Reading clears the flag, so one long press suppresses exactly one click.
    const bool fired = longPressFired;
    longPressFired = false;
    return fired;
}

void NewChatButtonWithBackground::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on every press, so a flag left over from an earlier press that nobody consumed
    // cannot swallow this press's click.
    longPressFired = false;
    if (onLongPress)
    {
        pressPosition = e.position;
        startTimer (longPressMs);
    }
    juce::Button::mouseDown (e);
}

void NewChatButtonWithBackground::mouseDrag (const juce::MouseEvent& e)
{
    // The isTimerRunning check means that drags after the press has fired, or with no callback
    // set, leave nothing to cancel.
    if (isTimerRunning() && e.position.getDistanceFrom (pressPosition) > moveTolerance)
        stopTimer();
    juce::Button::mouseDrag (e);
}

void NewChatButtonWithBackground::mouseUp (const juce::MouseEvent& e)
{
    stopTimer();
    juce::Button::mouseUp (e);
}

void NewChatButtonWithBackground::mouseExit (const juce::MouseEvent& e)
{
    stopTimer();
    juce::Button::mouseExit (e);
}

void NewChatButtonWithBackground::timerCallback()
{
    // juce::Timer repeats until stopped; stopping first makes the callback fire once per press.
    stopTimer();
    longPressFired = true;
    if (onLongPress)
        onLongPress();
}

void NewChatButtonWithBackground::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto bounds = getLocalBounds().toFloat();
    if (auto* art = icons.getCachedDrawable ("new_chat_icon.svg", juce::Colours::transparentBlack))
        IconCache::drawArtwork (g, *art, bounds, juce::RectanglePlacement::stretchToFit);

    if (highlighted || down)
    {
        g.setColour (juce::Colours::white.withAlpha (down ? 0.16f : 0.08f));
        // The corner radius is 14/50 of the height, e.g. 14 px on a 50 px tall pill.
        g.fillRoundedRectangle (bounds, bounds.getHeight() * 14.0f / 50.0f);
    }

    // The plus sits in the artwork; the words follow it.
    const float h = bounds.getHeight();
    g.setColour (juce::Colours::white);
    // The font size is 34% of the height with an 11 pt floor, e.g. a 30 px pill gives 10.2, which
    // is raised to 11.
    g.setFont (getInterFont (juce::jmax (11.0f, h * 0.34f), 600));
    // The text starts 46/294 of the width in from the left, e.g. 46 px on a 294 px wide pill.
    g.drawText ("New chat", bounds.withTrimmedLeft (bounds.getWidth() * 46.0f / 294.0f), juce::Justification::centredLeft, false);
}
