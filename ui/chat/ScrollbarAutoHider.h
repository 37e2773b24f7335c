#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Shows a scroll bar while it is used and fades it out a second after scrolling stops; it stays
    while the mouse is over it. The alpha moves at most 4/30 per 30 Hz tick, and the timer runs
    only while the alpha has somewhere to go. Message thread only. */
class ScrollbarAutoHider final : private juce::Timer,
                                 private juce::ScrollBar::Listener,
                                 private juce::MouseListener
{
public:
    static constexpr double holdMs = 1000.0;
    static constexpr float stepPerTick = 4.0f / 30.0f;

    ScrollbarAutoHider (juce::ScrollBar& bar, bool applyAlpha);
    ~ScrollbarAutoHider() override;

    /** Called with each new alpha. */
    std::function<void (float)> onAlphaChanged;
    /** Milliseconds of a monotonic clock; tests set their own. */
    std::function<double()> now = [] { return juce::Time::getMillisecondCounterHiRes(); };

    float getAlpha() const noexcept { return alpha; }
    float targetAlpha() const;
    bool isFading() const { return isTimerRunning(); }

    /** Something happened that shows the bar (a scroll, the mouse coming or going). */
    void noteActivity();
    void setMouseOver (bool over);
    /** One timer step, as the 30 Hz tick runs it. */
    void tick() { timerCallback(); }

private:
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar*, double) override { noteActivity(); }
    void mouseEnter (const juce::MouseEvent&) override { setMouseOver (true); }
    void mouseExit (const juce::MouseEvent&) override  { setMouseOver (false); }

    juce::ScrollBar& bar;
    const bool apply;
    float alpha = 0.0f;
    bool mouseOver = false;
    double lastActivity = -1.0e9;
};
