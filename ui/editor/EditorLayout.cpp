/*
 * Turns design units into pixel rectangles. Each coordinate passes through px on its own, so a sum
 * of truncated terms can differ by a pixel from truncating the sum. compute fills one Frame in a
 * single pass: the sidebar list and profile row are anchored to the window's height, and the
 * header buttons to the sidebar or window width. The chat panel and input bar stay fixed in design
 * units.
 */
#include "ui/editor/EditorLayout.h"

#include <cmath>

namespace EditorLayout
{
    int px (float designUnits, float scale) noexcept
    {
        // Truncates toward zero: 343 × 0.75 = 257.25 gives 257, and 343 × 0.6 = 205.8 gives 205.
        return (int) (designUnits * scale);
    }

    juce::Point<int> windowSize (bool shrunk, bool minimised) noexcept
    {
        if (minimised)
            return shrunk ? juce::Point<int> (192, 80) : juce::Point<int> (241, 100);
        return shrunk ? juce::Point<int> (1036, 670) : juce::Point<int> (1296, 838);
    }

    double displayDiagonal (int usableWidth, int usableHeight, double scaleFactor) noexcept
    {
        const double k = scaleFactor > 0.0 ? scaleFactor : 1.0;
        // For example, 1440 × 900 at factor 1 gives about 13.09 by 8.18 inches, a diagonal near
        // 15.4, so shouldStartShrunk returns true. At factor 2 the diagonal is near 30.9 and it
        // returns false.
        const double w = usableWidth * k / 110.0, h = usableHeight * k / 110.0;
        return std::sqrt (w * w + h * h);
    }

    bool shouldStartShrunk (int usableWidth, int usableHeight, double scaleFactor) noexcept
    {
        return displayDiagonal (usableWidth, usableHeight, scaleFactor) < 17.0;
    }

    Frame compute (float s, int windowWidth, int windowHeight, bool minimised) noexcept
    {
        auto r = [s] (float x, float y, float w, float h)
        {
            return juce::Rectangle<int> (px (x, s), px (y, s), px (w, s), px (h, s));
        };

        Frame f;
        f.sidebarWidth = px (343, s);
        f.sidebar = { 0, 0, f.sidebarWidth, windowHeight };
        f.logo = r (20, 43, 56, 56);
        // The x is 56 + 40 = 96, and y = 43 + 4 = 47 centres the 48-high wordmark on the 56-high
        // logo.
        f.wordmark = r (56 + 2 * 20, 43 + (56 - 48) / 2.0f, 170, 48);

        // The header buttons sum separately truncated terms onto a width in pixels.
        const int w = minimised ? windowWidth : f.sidebarWidth;
        const int button = px (40, s), top = px (8, s);
        // At 0.75, with w = 257 and button = 30: the theme toggle's x is 257 + 7 + 5 − 12 − 12 −
        // 90 = 155, the size toggle's is 257 + 7 − 12 − 6 − 60 = 186, and the minimise button's is
        // 257 − 30 − 12 = 215.
        f.themeToggle = { w + px (10, s) + px (7, s) - px (16, s) - 2 * px (8, s) - 3 * button, top, button, button };
        f.sizeToggle = { w + px (10, s) - px (16, s) - px (8, s) - 2 * button, top, button, button };
        f.minimiseButton = { w - button - px (16, s), top, button, button };

        f.newChat = r (20, 43 + 56 + 50, 294, 50);
        f.topSeparator = r (20, 231, 294, 2);
        f.bottomSeparator = r (20, 279, 294, 2);
        f.conversationsLabel = r (32, 255 - 9, 200, 18);
        f.clearAllLabel = r (343 + 10 - 100 - 32, 255 - 7, 100, 15);

        // The list's height is the window's less its top and a fixed 75 pixels for the profile area.
        const int listY = px (307, s);
        // In the normal window at 0.75, listY is 230 and the height is 838 − 230 − 75 = 533. jmax
        // holds the height at zero when the window is too short.
        f.sidebarList = { px (20, s), listY, px (320, s), juce::jmax (0, windowHeight - listY - 75) };
        f.rowWidth = px (300, s);
        f.rowHeight = px (50, s);
        // Each row slot is one row plus an 8-unit gap, which is 37 + 6 = 43 pixels at 0.75.
        f.rowStep = px (50, s) + px (8, s);

        const int avatarSize = px (48, s);
        f.profileArea = { px (32, s), windowHeight - px (30, s) - avatarSize, f.sidebarWidth - px (64, s), avatarSize };
        const int nameX = px (48 + 12, s);
        const int signOut = px (24, s);
        f.avatar = { 0, 0, avatarSize, avatarSize };
        f.nameLabel = { nameX, 0, juce::jmax (0, f.profileArea.getWidth() - nameX - px (24 + 8, s)), avatarSize };
        f.signOutButton = { f.profileArea.getWidth() - signOut, px ((48 - 24) / 2.0f, s), signOut, signOut };

        f.chatPanel = r (431, 54, 1214, 826);
        f.inputBar = r (431, 971, 1214, 106);
        f.attachButton = r (35, (106 - 30) / 2.0f + 1, 30, 30);
        f.messageInputX = px (30 + 20 + 42 + 10, s);
        f.messageInputWidth = px (1214 - 60 - 30 - 12 - (30 + 20 + 42 + 10), s);
        f.sendButton = r (431 + 1214 - 60 - 30, 971 + (106 - 60) / 2.0f, 60, 60);
        f.listenButton = r (35 + 30 + 3, (106 - 30) / 2.0f + 1, 30, 30);
        // The chip strip centres a 64-unit row in the gap between the chat panel's bottom (880)
        // and the input bar's top (971). The unscaled padding then moves the box 7 pixels left and
        // up and makes it 7 wider and 15 taller.
        f.chipsArea = { px (431 + 24, s) - 7, px (880 + (971 - 880 - 64) / 2.0f, s) - 7,
                        px (juce::jmin (340.0f, 1214.0f - 9.0f), s) + 7, px (64, s) + 15 };
        return f;
    }
}
