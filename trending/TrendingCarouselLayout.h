#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Where the trending carousel puts its cards and arrows inside the panel, as a pure function of
    the panel's bounds, the number of cards and the centred one; plus the small rules the cards
    follow (turning, easing, placeholder colours). No window is needed; any thread. */
struct TrendingCarouselLayout
{
    enum class Role { hidden, centre, left, right, behind };

    struct Card
    {
        Role role = Role::hidden;
        juce::Rectangle<int> bounds;   // empty for hidden; unchanged (not given) for behind
        bool isSide = true;
    };

    /** Narrower panels show no cards. */
    static constexpr int minWidth = 57;
    static constexpr int chevronSize = 36;

    bool showsCards = false;           // false: everything gets empty bounds
    juce::Rectangle<int> centreSize;   // F x G, role size of the centre card (at 0, 0)
    juce::Rectangle<int> sideSize;     // F' x G'
    std::vector<Card> cards;
    juce::Rectangle<int> previousChevron, nextChevron;

    /** The layout of count cards in bounds with the card at currentIndex in the centre. */
    static TrendingCarouselLayout compute (juce::Rectangle<int> bounds, int count, int currentIndex);

    /** The centred card after turning by step; with no cards, index unchanged. */
    static int rotate (int count, int currentIndex, int step) noexcept;

    /** 4p^3 in the first half, 1 - (2 - 2p)^3 / 2 in the second; p clamped to 0..1. */
    static double ease (double p) noexcept;

    /** Which of the six placeholder colour pairs a card without picture uses: the sum of the
        title's code points modulo 6. */
    static int placeholderPair (const juce::String& title) noexcept;
    static std::pair<juce::Colour, juce::Colour> placeholderColours (int pair) noexcept;
};
