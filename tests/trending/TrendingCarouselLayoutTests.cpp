// Where the carousel puts its cards, as a pure function of the panel's size, the number of cards
// and the centred one; how it turns, eases, and colours a card without picture.
#include "trending/TrendingCarouselLayout.h"

#include <gtest/gtest.h>

using Layout = TrendingCarouselLayout;
using Role = TrendingCarouselLayout::Role;

TEST (TrendingCarouselLayout, WideContentGetsTheLargestCentreCard)
{
    // E = W - 56 = 1000; tall enough that the height does not limit the card.
    const auto layout = Layout::compute ({ 0, 0, 1056, 800 }, 3, 0);
    ASSERT_TRUE (layout.showsCards);
    const auto centre = layout.cards[0].bounds;
    EXPECT_EQ (centre.getWidth(), 520);
    EXPECT_EQ (centre.getHeight(), 546);   // min (1.05 x 520, available 800 - 48 - 136)
    EXPECT_EQ (layout.cards[1].bounds.getWidth(), 322);
    EXPECT_EQ (layout.cards[2].bounds.getWidth(), 322);
    EXPECT_EQ (layout.cards[1].bounds.getHeight(), (int) (0.78 * 546));
    EXPECT_EQ (centre.getX(), 28 + (1000 - 520) / 2);

    // Lower panels cap the centre card at the height available below the title and switch rows.
    const auto low = Layout::compute ({ 0, 0, 1056, 500 }, 3, 0);
    EXPECT_EQ (low.cards[0].bounds.getWidth(), 520);
    EXPECT_EQ (low.cards[0].bounds.getHeight(), 500 - 48 - 68 - 68);
    EXPECT_EQ (low.cards[1].bounds.getHeight(), (int) (0.78 * (500 - 48 - 68 - 68)));
}

TEST (TrendingCarouselLayout, PanelsBelow57By185ShowNoCards)
{
    struct Case { int w, h; bool shows; };
    const Case cases[] = {
        { 57, 185, true }, { 56, 185, false }, { 57, 184, false }, { 1214, 184, false }, { 56, 826, false },
        { 1214, 826, true }, { 0, 0, false },
    };
    for (auto& c : cases)
    {
        const auto layout = Layout::compute ({ 10, 20, c.w, c.h }, 3, 1);
        EXPECT_EQ (layout.showsCards, c.shows) << c.w << " x " << c.h;
        if (! c.shows)
        {
            for (auto& card : layout.cards)
                EXPECT_TRUE (card.bounds.isEmpty());
            EXPECT_TRUE (layout.previousChevron.isEmpty());
            EXPECT_TRUE (layout.nextChevron.isEmpty());
        }
    }
}

TEST (TrendingCarouselLayout, SlotsForOneTwoThreeAndMoreCards)
{
    const juce::Rectangle<int> panel { 0, 0, 1214, 826 };

    const auto one = Layout::compute (panel, 1, 0);
    EXPECT_EQ (one.cards[0].role, Role::centre);
    EXPECT_FALSE (one.cards[0].isSide);
    EXPECT_TRUE (one.previousChevron.isEmpty());
    EXPECT_TRUE (one.nextChevron.isEmpty());

    // Two: the other card on the right whichever is centred; the left slot stays empty.
    for (int current : { 0, 1 })
    {
        const auto two = Layout::compute (panel, 2, current);
        EXPECT_EQ (two.cards[(size_t) current].role, Role::centre);
        EXPECT_EQ (two.cards[(size_t) (1 - current)].role, Role::right);
        EXPECT_GT (two.cards[(size_t) (1 - current)].bounds.getX(), two.cards[(size_t) current].bounds.getX());
    }

    const auto six = Layout::compute (panel, 6, 0);
    const Role expected[] = { Role::centre, Role::right, Role::behind, Role::behind, Role::behind, Role::left };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (six.cards[i].role, expected[i]) << i;
        EXPECT_EQ (six.cards[i].isSide, i != 0) << i;
    }

    // Side cards overlap the centre card by 18 % of their width and stay inside the content.
    const auto c = six.cards[0].bounds, r = six.cards[1].bounds, l = six.cards[5].bounds;
    EXPECT_EQ (r.getX(), c.getRight() - (int) (0.18 * r.getWidth()));
    EXPECT_EQ (l.getRight(), c.getX() + (int) (0.18 * l.getWidth()));
    EXPECT_NEAR (r.getCentreY(), c.getCentreY(), 1);   // (halves rounded down)
    EXPECT_GE (l.getX(), 28);
    EXPECT_LE (r.getRight(), 1214 - 28);

    // The arrows sit beside the side cards, centred on the centre card, inside the content.
    EXPECT_EQ (six.previousChevron.getWidth(), 36);
    EXPECT_EQ (six.previousChevron.getX(), juce::jmax (l.getX() - 42, 28));
    EXPECT_EQ (six.nextChevron.getX(), juce::jmin (r.getRight() + 6, 1214 - 28 - 36));
    EXPECT_EQ (six.nextChevron.getY(), c.getY() + (c.getHeight() - 36) / 2);
}

TEST (TrendingCarouselLayout, TurningWrapsAndDoesNothingWithoutCards)
{
    struct Case { int count, current, step, expected; };
    const Case cases[] = {
        { 3, 0, 1, 1 }, { 3, 2, 1, 0 }, { 3, 0, -1, 2 }, { 3, 1, -1, 0 }, { 2, 1, 1, 0 }, { 2, 0, -1, 1 },
        { 1, 0, 1, 0 }, { 6, 4, 9, 1 }, { 6, 1, -8, 5 }, { 0, 0, 1, 0 }, { 0, 0, -1, 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (Layout::rotate (c.count, c.current, c.step), c.expected) << c.count << " cards from " << c.current << " by " << c.step;

    int index = 0;
    for (int i = 0; i < 3; ++i)
        index = Layout::rotate (3, index, 1);
    EXPECT_EQ (index, 0);

    EXPECT_TRUE (Layout::compute ({ 0, 0, 1214, 826 }, 0, 0).cards.empty());
}

TEST (TrendingCarouselLayout, EasingAndPlaceholderColours)
{
    EXPECT_DOUBLE_EQ (Layout::ease (0.0), 0.0);
    EXPECT_DOUBLE_EQ (Layout::ease (0.25), 4.0 * 0.25 * 0.25 * 0.25);
    EXPECT_DOUBLE_EQ (Layout::ease (0.5), 0.5);
    EXPECT_DOUBLE_EQ (Layout::ease (0.75), 1.0 - 0.5 * 0.5 * 0.5 / 2.0);
    EXPECT_DOUBLE_EQ (Layout::ease (1.0), 1.0);
    EXPECT_DOUBLE_EQ (Layout::ease (2.0), 1.0);

    struct Case { juce::String title; int pair; };
    const Case cases[] = {
        { "A", 5 },                                         // 65 mod 6
        { "AB", (65 + 66) % 6 },
        { "", 0 },
        { juce::String::fromUTF8 ("\xe2\x9c\x93"), 0x2713 % 6 },   // a code point, not its UTF-8 bytes
    };
    for (auto& c : cases)
        EXPECT_EQ (Layout::placeholderPair (c.title), c.pair) << c.title;

    EXPECT_EQ (Layout::placeholderColours (5).first, juce::Colour (0xff8b5cf6));
    EXPECT_EQ (Layout::placeholderColours (5).second, juce::Colour (0xffec4899));
    EXPECT_EQ (Layout::placeholderColours (0).first, juce::Colour (0xff6366f1));
}
