/*
 * Computes where the carousel's cards and arrows go from the panel bounds, the card count and the
 * centred index, and also supplies index turning, easing and the placeholder colour pair. compute
 * first marks every card as behind, then overwrites the centre card and at most two neighbours.
 * All geometry derives from the usable width E and card height A that remain after fixed margins.
 * Nothing is kept between calls.
 */
#include "trending/TrendingCarouselLayout.h"

TrendingCarouselLayout TrendingCarouselLayout::compute (juce::Rectangle<int> r, int count, int currentIndex)
{
    TrendingCarouselLayout out;
    // A negative count is treated as zero, so the cast in resize never sees a negative value.
    count = juce::jmax (0, count);
    out.cards.resize ((size_t) count);
    if (count == 0)
        return out;

    const int x = r.getX(), y = r.getY(), W = r.getWidth(), H = r.getHeight();
    // The title row and the toggle row each take up to 68 px of the height left below the margins.
    const int c = juce::jmax (H - 48, 0);
    const int d = juce::jmin (c, 68);
    // A is the card height left after both rows. For example, H = 300 gives c = 252, d = 68 and A
    // = 116, while H = 150 gives c = 102, d = 68 and A = 0, so no cards are shown.
    const int A = c - d - juce::jmin (c - d, 68);
    // In this case the cards keep their default hidden role with empty bounds, and showsCards
    // stays false.
    if (W < minWidth || A <= 0)
        return out;

    out.showsCards = true;
    const int E = W - 56, L = x + 28;
    // For example, W = 600 gives E = 544 and F = min(299, 520) = 299, and with A = 116 the height
    // G becomes min(313, 116) = 116.
    const int F = juce::jmin ((int) (0.55 * E), 520);
    const int G = juce::jmin ((int) (1.05 * F), A);
    const int cx = L + (E - F) / 2;
    const int cy = y + 24 + d + (A - G) / 2;
    const int sideW = (int) (0.62 * F);
    const int sideH = (int) (0.78 * G);
    const int overlap = (int) (0.18 * sideW);
    // Each side card slides under the centre card by overlap but is clamped to stay inside the
    // band from L to L + E.
    const int rightX = juce::jmin (cx + F - overlap, L + E - sideW);
    const int leftX = juce::jmax (cx + overlap - sideW, L);
    const int sideY = cy + (G - sideH) / 2;

    out.centreSize = { F, G };
    out.sideSize = { sideW, sideH };

    // An index outside the range falls back to card 0.
    const int centre = (currentIndex >= 0 && currentIndex < count) ? currentIndex : 0;
    for (int i = 0; i < count; ++i)
        out.cards[(size_t) i] = { Role::behind, {}, true };
    out.cards[(size_t) centre] = { Role::centre, { cx, cy, F, G }, false };

    if (count == 1)
        return out;

    const juce::Rectangle<int> leftSlot { leftX, sideY, sideW, sideH }, rightSlot { rightX, sideY, sideW, sideH };
    if (count == 2)
    {
        // With two cards, the other index is 1 - centre and that card goes on the right only.
        out.cards[(size_t) (1 - centre)] = { Role::right, rightSlot, true };
    }
    else
    {
        // Neighbours wrap around. With centre 0 and count 5, the left card is 4 and the right card
        // is 1.
        out.cards[(size_t) ((centre + count - 1) % count)] = { Role::left, leftSlot, true };
        out.cards[(size_t) ((centre + 1) % count)] = { Role::right, rightSlot, true };
    }

    const int chevronY = cy + (G - chevronSize) / 2;
    // Chevrons are only placed when there are at least two cards; with one card they stay empty.
    out.previousChevron = { juce::jmax (leftX - 42, L), chevronY, chevronSize, chevronSize };
    out.nextChevron = { juce::jmin (rightX + sideW + 6, L + E - chevronSize), chevronY, chevronSize, chevronSize };
    return out;
}

int TrendingCarouselLayout::rotate (int count, int currentIndex, int step) noexcept
{
    if (count <= 0)
        return currentIndex;
    // The outer modulo corrects a negative remainder. For count 5, index 0 and step -1, (-1) % 5
    // is -1, and (5 - 1) % 5 gives 4.
    return (count + (currentIndex + step) % count) % count;
}

double TrendingCarouselLayout::ease (double p) noexcept
{
    // For example, p = 0.25 gives 0.0625 and p = 0.75 gives 0.9375. Both halves meet at 0.5 when p
    // = 0.5.
    p = juce::jlimit (0.0, 1.0, p);
    if (p < 0.5)
        return 4.0 * p * p * p;
    const double q = 2.0 - 2.0 * p;
    return 1.0 - q * q * q / 2.0;
}

int TrendingCarouselLayout::placeholderPair (const juce::String& title) noexcept
{
    juce::uint64 sum = 0;
    // The sum is kept in 64 bits so long titles cannot overflow it. For example, "ab" sums to 97 +
    // 98 = 195, and 195 % 6 is 3.
    for (auto p = title.getCharPointer(); ! p.isEmpty();)
        sum += (juce::uint64) p.getAndAdvance();
    return (int) (sum % 6);
}

std::pair<juce::Colour, juce::Colour> TrendingCarouselLayout::placeholderColours (int pair) noexcept
{
    static const juce::uint32 palette[6][2] = {
        { 0xff6366f1, 0xff8b5cf6 }, { 0xffec4899, 0xfff97316 }, { 0xff10b981, 0xff06b6d4 },
        { 0xfff59e0b, 0xffef4444 }, { 0xff3b82f6, 0xff06b6d4 }, { 0xff8b5cf6, 0xffec4899 },
    };
    // A negative pair is folded into range, so -1 selects entry 5.
    const auto& p = palette[((pair % 6) + 6) % 6];
    return { juce::Colour (p[0]), juce::Colour (p[1]) };
}
