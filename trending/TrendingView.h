#pragma once

#include "trending/TrendingCarouselLayout.h"
#include "trending/TrendingManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>


/** The "Top Trending" panel: title, subtitle, the Techniques / Tools switch, an optional dismiss
    control and a carousel of the picks of the chosen category (a large card in the centre,
    smaller blurred ones on either side, arrows to turn it). Clicking the centre card opens its
    page in the browser; clicking a side card brings it to the centre.

    Where things go is TrendingCarouselLayout's business; this class shows the result and moves
    the cards there over 380 ms. Message thread only; the clock is injectable for tests. */
class TrendingView final : public juce::Component,
                           private juce::Timer,
                           private TrendingManager::Listener
{
public:
    class Card;
    class CategoryToggle;
    class ChevronButton;
    class ArrowsDelayedFadeTimer;

    static constexpr int animationMs = 380;

    explicit TrendingView (TrendingManager& manager);
    ~TrendingView() override;

    void setDismissButtonVisible (bool visible);
    bool isDismissButtonVisible() const noexcept { return dismissVisible; }
    void setCategory (TrendingManager::Category newCategory);
    TrendingManager::Category getCategory() const noexcept { return category; }
    void refreshFromManager();

    /** Turns the carousel by step cards (negative: towards the left); wraps around. */
    void rotate (int step);
    /** Brings card i to the centre; nothing when it is out of range or already there. */
    void promoteCardToCenter (int i);
    /** Fades the switch and the arrows in, the arrows a little later. */
    void animateEntry();

    int getCurrentIndex() const noexcept { return currentIndex; }
    int getNumCards() const noexcept { return (int) cards.size(); }
    Card* getCard (int i) const noexcept;
    juce::Button& getDismissButton() noexcept;
    juce::Button& getPreviousButton() noexcept;
    juce::Button& getNextButton() noexcept;
    CategoryToggle& getToggle() noexcept { return *toggle; }
    bool isAnimating() const noexcept { return isTimerRunning(); }
    /** The text shown instead of cards; empty while there are cards. */
    juce::String getEmptyText() const;

    /** Tests drive the animations with their own clock (milliseconds) and ticks. */
    void setClockForTesting (std::function<double()> clock);
    void animationTick();

    std::function<void()> onDismiss;
    std::function<void (TrendingManager::Category)> onCategoryChanged;
    /** Asks the editor to show the panel (new picks arrived). */
    std::function<void()> onShowRequest;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct BoundsAnimation
    {
        juce::Component::SafePointer<juce::Component> component;
        juce::Rectangle<int> from, to;
    };

    void trendingContentChanged() override;
    void timerCallback() override;
    void rebuildCards();
    void layoutCarousel (bool animate);
    void place (juce::Component& c, juce::Rectangle<int> target, bool animate);
    void categoryPicked (TrendingManager::Category picked);
    void showCategory (TrendingManager::Category shown);
    void updateThemeColours();
    double now() const;

    TrendingManager& manager;
    std::vector<std::unique_ptr<Card>> cards;
    std::unique_ptr<juce::TextButton> dismissButton;
    std::unique_ptr<ChevronButton> previousButton, nextButton;
    std::unique_ptr<CategoryToggle> toggle;
    std::unique_ptr<ArrowsDelayedFadeTimer> toggleFade, chevronFade;

    int currentIndex = 0;
    int managerItemCount = 0;
    bool dismissVisible = false;
    bool themeIsDark = false;
    TrendingManager::Category category = TrendingManager::Category::Tool;

    juce::Image centreShadow;
    juce::Rectangle<int> centreShadowSize;
    bool centreShadowDark = false;

    std::vector<BoundsAnimation> animations;
    double animationStartMs = 0.0;
    std::function<double()> clock;
};
