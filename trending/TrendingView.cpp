/*
 * Builds the trending panel and keeps it in step with the manager. It creates one Card for each
 * manager item in the selected category and asks TrendingCarouselLayout where each card and
 * chevron goes for the current centre index. A category change from the toggle or from setCategory
 * returns the centre to the first card and rebuilds; a manager notification also rebuilds and then
 * asks for the panel to be shown. A move between layouts is stored as from/to bounds and stepped
 * by a 60 Hz timer against the injectable clock until animationMs has passed. paint draws the
 * background, the titles, the empty-state text and a cached shadow image that follows the centre
 * card.
 */
#include "trending/TrendingView.h"

#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "trending/TrendingArrowsFade.h"
#include "trending/TrendingCategoryToggle.h"
#include "trending/TrendingChevronButton.h"
#include "trending/TrendingViewCard.h"

namespace
{
    const juce::String multiplicationSign = juce::String::charToString ((juce::juce_wchar) 0x00d7);
    constexpr int shadowMargin = 44;

    // Technique maps to 0 and every other category maps to 1; this index is what the toggle
    // receives and what setSelected is given.
    int categoryIndex (TrendingManager::Category c) { return c == TrendingManager::Category::Technique ? 0 : 1; }
}

// The default clock reads JUCE's high-resolution millisecond counter. The children are created
// before updateThemeColours, addListener and rebuildCards because those calls touch the dismiss
// button, the chevrons and the toggle.
TrendingView::TrendingView (TrendingManager& m)
    : manager (m), clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    setName ("TrendingView");
    // The lambda goes through now() rather than copying clock, so the toggle and any fades also
    // follow a clock installed later by setClockForTesting.
    auto viewClock = [this] { return now(); };

    dismissButton = std::make_unique<juce::TextButton> (multiplicationSign);
    dismissButton->setName ("dismiss");
    dismissButton->setTooltip ("Hide Top Trending until next week");
    dismissButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The button, on-state and outline colours are made transparent so that only the glyph shows;
    // its text colours are set in updateThemeColours.
    for (int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId, (int) juce::ComboBox::outlineColourId })
        dismissButton->setColour (id, juce::Colours::transparentBlack);
    dismissButton->onClick = [this] { if (onDismiss) onDismiss(); };
    // addChildComponent leaves the button hidden until setDismissButtonVisible(true).
    addChildComponent (*dismissButton);

    previousButton = std::make_unique<ChevronButton> (0);
    nextButton = std::make_unique<ChevronButton> (1);
    previousButton->onClick = [this] { rotate (-1); };
    nextButton->onClick = [this] { rotate (+1); };
    // The chevrons start hidden; rebuildCards shows them only when there are two or more cards.
    addChildComponent (*previousButton);
    addChildComponent (*nextButton);

    // The toggle starts at the index of category's default, Tool, which is 1.
    toggle = std::make_unique<CategoryToggle> (categoryIndex (category), viewClock);
    toggle->onChange = [this] (TrendingManager::Category picked) { categoryPicked (picked); };
    addAndMakeVisible (*toggle);

    updateThemeColours();
    manager.addListener (this);
    // Cards must exist before resized runs, because resized lays out the carousel from them.
    rebuildCards();
    resized();
}

TrendingView::~TrendingView()
{
    // Unregistering first means trendingContentChanged cannot arrive during destruction; stopTimer
    // then ends any animation still ticking.
    manager.removeListener (this);
    stopTimer();
}

double TrendingView::now() const                                { return clock(); }
// An out-of-range index gives nullptr instead of failing, and paint relies on that when it looks
// up currentIndex.
TrendingView::Card* TrendingView::getCard (int i) const noexcept  { return i >= 0 && i < (int) cards.size() ? cards[(size_t) i].get() : nullptr; }
juce::Button& TrendingView::getDismissButton() noexcept         { return *dismissButton; }
juce::Button& TrendingView::getPreviousButton() noexcept        { return *previousButton; }
juce::Button& TrendingView::getNextButton() noexcept            { return *nextButton; }

void TrendingView::setClockForTesting (std::function<double()> c)
{
    clock = std::move (c);
}

//==============================================================================
void TrendingView::setDismissButtonVisible (bool visible)
{
    dismissVisible = visible;
    dismissButton->setVisible (visible);
    // The toggle's x position depends on dismissVisible, so the layout is redone.
    resized();
}

void TrendingView::setCategory (TrendingManager::Category newCategory)
{
    // Returning early on the same category keeps the current centre card.
    if (category == newCategory)
        return;
    // Only the toggle is moved here; onCategoryChanged is not fired, so a change made by the owner
    // is not reported back to it.
    toggle->setSelected (categoryIndex (newCategory), true);
    showCategory (newCategory);
}

// Called by the toggle. The view already shows the new category by the time onCategoryChanged
// runs.
void TrendingView::categoryPicked (TrendingManager::Category picked)
{
    if (picked == category)
        return;
    showCategory (picked);
    if (onCategoryChanged)
        onCategoryChanged (picked);
}

void TrendingView::showCategory (TrendingManager::Category shown)
{
    category = shown;
    // Starting at 0 opens the new category on its first card; rebuildCards alone would keep an old
    // index that still happens to be in range.
    currentIndex = 0;
    rebuildCards();
    resized();
    repaint();
}

void TrendingView::refreshFromManager()
{
    rebuildCards();
    repaint();
    resized();
}

// Manager listener callback. currentIndex survives the rebuild if it is still in range, and only
// then is onShowRequest called.
void TrendingView::trendingContentChanged()
{
    refreshFromManager();
    if (onShowRequest)
        onShowRequest();
}

void TrendingView::rotate (int step)
{
    const int n = (int) cards.size();
    // An empty carousel returns early so the layout helper is never asked to wrap within zero
    // cards.
    if (n == 0)
        return;
    currentIndex = TrendingCarouselLayout::rotate (n, currentIndex, step);
    layoutCarousel (true);
}

void TrendingView::promoteCardToCenter (int i)
{
    // Used by side cards' onClick. Choosing the card that is already centred does nothing.
    if (i < 0 || i >= (int) cards.size() || i == currentIndex)
        return;
    currentIndex = i;
    layoutCarousel (true);
}

void TrendingView::animateEntry()
{
    auto viewClock = [this] { return now(); };
    // Replacing the unique_ptrs destroys any fade timers left from an earlier entry.
    toggleFade = std::make_unique<ArrowsDelayedFadeTimer> (toggle.get(), nullptr, 300, 600, viewClock);
    // A chevron fade is created only if at least one chevron is visible, which means there are two
    // or more cards.
    if (previousButton->isVisible() || nextButton->isVisible())
        chevronFade = std::make_unique<ArrowsDelayedFadeTimer> (previousButton.get(), nextButton.get(), 600, 700, viewClock);
}

juce::String TrendingView::getEmptyText() const
{
    if (! cards.empty())
        return {};
    // managerItemCount counts items of every category, so 0 means nothing has arrived yet. If, for
    // example, there are 4 items and all are techniques, the Tool view shows the "No trending
    // tools" line instead.
    if (managerItemCount == 0)
        return "Loading top trending picks" + juce::String::charToString ((juce::juce_wchar) 0x2026);
    return "No trending " + juce::String (category == TrendingManager::Category::Tool ? "tools" : "techniques")
         + " this week " + juce::String::charToString ((juce::juce_wchar) 0x2014) + " check back soon.";
}

//==============================================================================
void TrendingView::rebuildCards()
{
    // Pending animations and the timer are cleared before the cards they refer to are removed and
    // destroyed.
    animations.clear();
    stopTimer();
    for (auto& c : cards)
        removeChildComponent (c.get());
    cards.clear();

    const auto items = manager.getItems();
    // This stores the total across all categories and not the number of cards kept; getEmptyText
    // needs that total.
    managerItemCount = (int) items.size();
    for (auto& item : items)
    {
        if (item.category != category)
            continue;
        // The captured index is the card's position in cards, not in the manager's list, which
        // matches what promoteCardToCenter expects.
        const int index = (int) cards.size();
        auto card = std::make_unique<Card> (item);
        card->onClick = [this, index] { promoteCardToCenter (index); };
        addAndMakeVisible (*card);
        cards.push_back (std::move (card));
    }

    // For example, if a refresh shrinks the list from 5 cards to 2 while the centre is at 3, the
    // centre falls back to 0.
    if (currentIndex >= (int) cards.size())
        currentIndex = 0;
    const bool arrows = cards.size() >= 2;
    previousButton->setVisible (arrows);
    nextButton->setVisible (arrows);
}

void TrendingView::resized()
{
    const int w = getWidth();
    if (dismissVisible)
        dismissButton->setBounds (w - 56, 22, 28, 28);
    // With a width of 800, the toggle sits at x 536 next to the dismiss button and at 572 without
    // it.
    toggle->setBounds (dismissVisible ? w - 264 : w - 228, 25, 200, 30);
    // A resize snaps to the new layout without animating.
    layoutCarousel (false);
}

void TrendingView::place (juce::Component& c, juce::Rectangle<int> target, bool animate)
{
    // A component with no size yet, such as a new card, is set straight to its target instead of
    // growing from nothing.
    if (animate && c.getWidth() > 0 && c.getHeight() > 0)
    {
        // Bounds that are already correct add no animation, so the timer is not started for
        // nothing.
        if (c.getBounds() != target)
            animations.push_back ({ &c, c.getBounds(), target });
    }
    else
    {
        c.setBounds (target);
    }
}

void TrendingView::layoutCarousel (bool animate)
{
    if (cards.empty())
    {
        previousButton->setBounds ({});
        nextButton->setBounds ({});
        return;
    }

    const auto layout = TrendingCarouselLayout::compute (getLocalBounds(), (int) cards.size(), currentIndex);
    // Clearing here means a new layout started mid-animation runs from the components' current,
    // partly moved bounds, because place reads getBounds.
    animations.clear();
    // When the layout shows no cards, every card and chevron is collapsed to empty bounds and the
    // animation stops.
    if (! layout.showsCards)
    {
        stopTimer();
        for (auto& c : cards)
            c->setBounds ({});
        previousButton->setBounds ({});
        nextButton->setBounds ({});
        return;
    }

    // The z-order is built in three passes: behind cards go to the back, then side cards come
    // forward, then the centre card comes forward last so it sits on top. Behind cards are never
    // placed and keep their bounds.
    for (size_t i = 0; i < cards.size(); ++i)
    {
        auto& card = *cards[i];
        const auto& slot = layout.cards[i];
        card.setRoleSizes (layout.centreSize, layout.sideSize);
        card.setSide (slot.isSide);
        if (slot.role == TrendingCarouselLayout::Role::behind)
            card.toBack();
    }
    for (size_t i = 0; i < cards.size(); ++i)
    {
        const auto role = layout.cards[i].role;
        if (role == TrendingCarouselLayout::Role::left || role == TrendingCarouselLayout::Role::right)
            cards[i]->toFront (false);
    }
    for (size_t i = 0; i < cards.size(); ++i)
    {
        const auto& slot = layout.cards[i];
        if (slot.role == TrendingCarouselLayout::Role::centre)
            cards[i]->toFront (false);
        if (slot.role != TrendingCarouselLayout::Role::behind)
            place (*cards[i], slot.bounds, animate);
    }

    place (*previousButton, layout.previousChevron, animate);
    place (*nextButton, layout.nextChevron, animate);
    // The chevrons, toggle and dismiss button are raised above every card, with the dismiss button
    // last.
    previousButton->toFront (false);
    nextButton->toFront (false);
    toggle->toFront (false);
    dismissButton->toFront (false);

    if (! animations.empty())
    {
        animationStartMs = now();
        startTimerHz (60);
    }
    else
    {
        stopTimer();
    }
    repaint();
}

void TrendingView::timerCallback()
{
    animationTick();
}

void TrendingView::animationTick()
{
    // p is the elapsed fraction of animationMs, clamped to the range 0 to 1. For example, 190 ms
    // after the start p is 0.5.
    const auto p = juce::jlimit (0.0, 1.0, (now() - animationStartMs) / animationMs);
    if (p >= 1.0)
    {
        // On completion every component is set exactly to its target, so rounding in the eased
        // steps cannot leave it off by a pixel.
        for (auto& a : animations)
            if (a.component != nullptr)
                a.component->setBounds (a.to);
        animations.clear();
        stopTimer();
        repaint();
        return;
    }

    const auto e = TrendingCarouselLayout::ease (p);
    // Each coordinate is interpolated and rounded. With e = 0.5, an x going from 100 to 300
    // becomes 200.
    auto mix = [e] (int from, int to) { return juce::roundToInt (from + (to - from) * e); };
    for (auto& a : animations)
        if (a.component != nullptr)
            a.component->setBounds (mix (a.from.getX(), a.to.getX()), mix (a.from.getY(), a.to.getY()),
                                    mix (a.from.getWidth(), a.to.getWidth()), mix (a.from.getHeight(), a.to.getHeight()));
    repaint();
}

//==============================================================================
void TrendingView::updateThemeColours()
{
    // The theme is cached so that paint can detect a switch and recolour the dismiss glyph.
    themeIsDark = ZozereDidadi::isDark();
    const auto colour = themeIsDark ? juce::Colour (0xffb6c0d2) : juce::Colour (0xff4b5563);
    dismissButton->setColour (juce::TextButton::textColourOffId, colour);
    dismissButton->setColour (juce::TextButton::textColourOnId, colour);
}

void TrendingView::paint (juce::Graphics& g)
{
    const bool dark = ZozereDidadi::isDark();
    if (dark != themeIsDark)
        updateThemeColours();

    auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth(), h = bounds.getHeight();
    g.setColour (dark ? juce::Colour (0xff0f1724) : juce::Colours::white);
    // The corner radius scales with the width but never drops below 15: a width of 607 gives 15,
    // and 1214 gives 30.
    g.fillRoundedRectangle (bounds, 30.0f * juce::jmax (w / 1214.0f, 0.5f));

    const float textWidth = w < 57.0f ? 0.0f : w - 56.0f;
    // The title height is limited by what is left below the top: h = 60 gives 12, and any h of 48
    // or less gives 0.
    const float titleHeight = juce::jmax (0.0f, juce::jmin (h - 48.0f, 32.0f));
    const auto secondary = dark ? juce::Colour (0xffb6c0d2) : juce::Colour (0xff6b7280);
    g.setColour (dark ? juce::Colours::white : juce::Colour (0xff111827));
    g.setFont (getInterFont (20.0f, 700));
    g.drawText ("Top Trending", juce::Rectangle<float> (28.0f, 24.0f, textWidth, titleHeight), juce::Justification::centredLeft, true);

    const float subtitleY = 24.0f + titleHeight;
    g.setColour (secondary);
    g.setFont (getInterFont (13.0f, 400));
    g.drawText ("Featured picks", juce::Rectangle<float> (28.0f, subtitleY, textWidth, juce::jmax (0.0f, juce::jmin (h - subtitleY, 20.0f))),
                juce::Justification::centredLeft, true);

    if (cards.empty())
    {
        g.setFont (getInterFont (14.0f, 400));
        g.drawText (getEmptyText(), bounds.withTop (subtitleY + 20.0f), juce::Justification::centred, true);
        return;
    }

    auto* centre = getCard (currentIndex);
    if (centre == nullptr || centre->getWidth() <= 0)
        return;

    // The layout is computed again only to read the centre role size that the shadow is built for.
    const auto size = TrendingCarouselLayout::compute (getLocalBounds(), (int) cards.size(), currentIndex).centreSize;
    if (size.isEmpty())
        return;
    // The shadow image is rebuilt only when the centre size or the theme changes; it extends
    // shadowMargin pixels beyond the card on each side.
    if (! centreShadow.isValid() || centreShadowSize != size || centreShadowDark != dark)
    {
        centreShadow = juce::Image (juce::Image::ARGB, size.getWidth() + 2 * shadowMargin, size.getHeight() + 2 * shadowMargin, true);
        juce::Graphics sg (centreShadow);
        juce::Path shape;
        shape.addRoundedRectangle ((float) shadowMargin, (float) shadowMargin, (float) size.getWidth(), (float) size.getHeight(), 14.0f);
        juce::DropShadow (juce::Colours::black.withAlpha (dark ? 0.28f : 0.09f), 20, { 0, 7 }).drawForPath (sg, shape);
        centreShadowSize = size;
        centreShadowDark = dark;
    }

    // While the centre card animates, its width differs from its role size. A 300 px card with a
    // 400 px role gives a scale of 0.75, so the shadow is drawn 33 px out from the card.
    const auto scale = (float) centre->getWidth() / (float) size.getWidth();
    g.drawImage (centreShadow, juce::Rectangle<float> ((float) centre->getX() - shadowMargin * scale,
                                                       (float) centre->getY() - shadowMargin * scale,
                                                       (float) centreShadow.getWidth() * scale,
                                                       (float) centreShadow.getHeight() * scale));
}
