#pragma once

#include "trending/TrendingView.h"

/** The Techniques / Tools switch: a pill with a thumb that slides to the chosen half over 320 ms.
    Message thread only. */
class TrendingView::CategoryToggle final : public juce::Component,
                                           private juce::Timer
{
public:
    static constexpr int animationMs = 320;

    CategoryToggle (int selected, std::function<double()> clock);

    int getSelected() const noexcept { return selected; }
    /** Moves the thumb to half index (0 left, 1 right); no callback. */
    void setSelected (int index, bool animate);
    /** 0 with the thumb on the left half, 1 on the right. */
    float thumbPosition() const;
    bool isAnimating() const noexcept { return running; }
    void animationTick();

    std::function<void (TrendingManager::Category)> onChange;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void timerCallback() override { animationTick(); }
    int halfAt (juce::Point<int> p) const { return p.x < getWidth() / 2 ? 0 : 1; }

    int selected = 1, previous = 1, hoveredHalf = -1;
    double animationStartMs = 0.0;
    bool running = false;
    std::function<double()> clock;
};
