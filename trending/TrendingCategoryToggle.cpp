/*
 * Draws the two-half category switch and animates its thumb between the halves. The thumb position
 * is not stored; it is computed from the injected clock each time it is read. The timer therefore
 * only triggers repaints and clears running once animationMs has passed. selected is the half
 * being moved to and previous is the half the slide started from.
 */
#include "trending/TrendingCategoryToggle.h"

#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

TrendingView::CategoryToggle::CategoryToggle (int initial, std::function<double()> c)
    : selected (initial != 0 ? 1 : 0), previous (selected), clock (std::move (c))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TrendingView::CategoryToggle::setSelected (int index, bool animate)
{
    index = index != 0 ? 1 : 0;
    // The same target while idle does nothing. While a slide is running, the call still restarts
    // it from the nearer half.
    if (index == selected && ! running)
        return;

    // Retargeting in mid-slide starts from whichever half the thumb is closer to. For example, a
    // thumb at 0.7 makes previous 1.
    previous = running ? (thumbPosition() < 0.5f ? 0 : 1) : selected;
    selected = index;
    // Without animation, or when the thumb need not move, the change is immediate and the timer
    // stops.
    running = animate && previous != selected;
    animationStartMs = clock();
    if (running)
        startTimerHz (60);
    else
        stopTimer();
    repaint();
}

float TrendingView::CategoryToggle::thumbPosition() const
{
    if (! running)
        return (float) selected;
    // Progress is the elapsed time over 320 ms, so 160 ms gives p = 0.5 and a thumb at the
    // midpoint. Past 320 ms, ease clamps p, so the thumb rests on selected until the next tick
    // clears running.
    const auto e = (float) TrendingCarouselLayout::ease ((clock() - animationStartMs) / animationMs);
    return (float) previous + ((float) selected - (float) previous) * e;
}

void TrendingView::CategoryToggle::animationTick()
{
    if (running && clock() - animationStartMs >= animationMs)
    {
        running = false;
        stopTimer();
    }
    repaint();
}

void TrendingView::CategoryToggle::paint (juce::Graphics& g)
{
    const bool dark = ZozereDidadi::isDark();
    auto bounds = getLocalBounds().toFloat();
    const auto h = bounds.getHeight();
    const auto pill = bounds.reduced (0.5f);

    g.setColour (dark ? juce::Colour (0xff1a2332) : juce::Colour (0xfff3f4f6));
    g.fillRoundedRectangle (pill, h / 2.0f);
    g.setColour (dark ? juce::Colour (0xff2a3548) : juce::Colour (0xffe5e7eb));
    g.drawRoundedRectangle (pill, h / 2.0f, 1.0f);

    const auto pos = thumbPosition();
    const auto halfW = (bounds.getWidth() - 6.0f) / 2.0f;
    // The thumb is inset by 3 px and covers half the inner width. A width of 206 gives halfW =
    // 100, so the thumb's x runs from 3 to 103.
    const auto thumb = juce::Rectangle<float> (3.0f + pos * halfW, 3.0f, halfW, h - 6.0f);
    juce::Path thumbPath;
    thumbPath.addRoundedRectangle (thumb, thumb.getHeight() / 2.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (dark ? 0.35f : 0.1f), 6, { 0, 1 }).drawForPath (g, thumbPath);
    g.setColour (ZozereDidadi::primary);
    g.fillPath (thumbPath);

    const auto unselected = dark ? juce::Colour (0xffb6c0d2) : juce::Colour (0xff4b5563);
    g.setFont (getInterFont (12.5f, 600));
    const auto left = bounds.withWidth (bounds.getWidth() / 2.0f);
    // Each label fades toward white as the thumb moves over its half.
    g.setColour (unselected.interpolatedWith (juce::Colours::white, 1.0f - pos));
    g.drawText ("Techniques", left, juce::Justification::centred, false);
    g.setColour (unselected.interpolatedWith (juce::Colours::white, pos));
    g.drawText ("Tools", left.withX (left.getRight()), juce::Justification::centred, false);
}

void TrendingView::CategoryToggle::mouseMove (const juce::MouseEvent& e)
{
    const auto half = halfAt (e.getPosition());
    if (half != hoveredHalf)
    {
        hoveredHalf = half;
        repaint();
    }
}

void TrendingView::CategoryToggle::mouseExit (const juce::MouseEvent&)
{
    hoveredHalf = -1;
    repaint();
}

void TrendingView::CategoryToggle::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the switch cancels the click.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    const auto half = halfAt (e.getPosition());
    // Clicking the half that is already selected starts no slide and sends no callback.
    if (half == selected)
        return;

    setSelected (half, true);
    if (onChange)
        onChange (half == 0 ? TrendingManager::Category::Technique : TrendingManager::Category::Tool);
}
