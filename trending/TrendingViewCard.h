#pragma once

#include "trending/TrendingView.h"

/** One pick in the carousel. Its face is drawn once into an image at the size of its role
    (centre or side, blurred for a side card) and stretched into its bounds while it moves.
    Message thread only. */
class TrendingView::Card final : public juce::Component
{
public:
    explicit Card (TrendingManager::Item item);

    const TrendingManager::Item& getItem() const noexcept { return item; }
    void setSide (bool side);
    bool isSideCard() const noexcept { return isSide; }
    bool isHovered() const noexcept { return hovered; }
    void setRoleSizes (juce::Rectangle<int> centre, juce::Rectangle<int> side);

    /** Called when a side card is clicked. */
    std::function<void()> onClick;

    /** The card's face at w x h, unblurred. */
    static juce::Image renderContent (const TrendingManager::Item& item, int w, int h, bool side, bool dark);

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::Rectangle<int> roleSize() const;

    TrendingManager::Item item;
    bool isSide = true;
    bool hovered = false;
    juce::Rectangle<int> centreSize, sideSize;

    juce::Image face;
    juce::Rectangle<int> faceSize;
    bool faceSide = false, faceDark = false;
};
