#pragma once

#include "trending/TrendingView.h"

/** A round arrow button that turns the carousel ("prev" or "next"). Message thread only. */
class TrendingView::ChevronButton final : public juce::Button
{
public:
    /** direction 0 points left, 1 right. */
    explicit ChevronButton (int direction);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    int direction;
};
