/*
 * Checks EditorLayout's pixel geometry against fixed numbers. It covers the window size for each
 * combination of shrunk and minimised, the display-diagonal rule that picks a shrunk start, and
 * the child rectangles of a computed Frame at two scales. The expected rectangles sit in one table
 * and are read from both frames through member pointers, so a new Frame field needs one row.
 */
#include "ui/editor/EditorLayout.h"

#include <gtest/gtest.h>

using EditorLayout::Frame;

namespace
{
    struct LayoutCase
    {
        const char* element;
        // The test reads this field from both computed frames with .*, so one row checks the same
        // element at both scales.
        juce::Rectangle<int> Frame::* member;
        juce::Rectangle<int> normal;  // s = 0.75 in 1296 × 838
        juce::Rectangle<int> shrunk;  // s = 0.6 in 1036 × 670
    };
}

TEST (EditorLayout, WindowSizesPerState)
{
    EXPECT_EQ (EditorLayout::windowSize (false, false), juce::Point<int> (1296, 838));
    // Shrunk sizes are the normal ones times 0.8, truncated: 1296 × 0.8 = 1036.8 gives 1036, and
    // 241 × 0.8 = 192.8 gives 192.
    EXPECT_EQ (EditorLayout::windowSize (true, false), juce::Point<int> (1036, 670));
    EXPECT_EQ (EditorLayout::windowSize (false, true), juce::Point<int> (241, 100));
    EXPECT_EQ (EditorLayout::windowSize (true, true), juce::Point<int> (192, 80));
}

TEST (EditorLayout, FreshInstanceSizeFollowsTheDisplayDiagonal)
{
    struct Case { int w, h; double scale; bool shrunk; double diagonal; };
    // A higher scale raises the diagonal. 1440×900 at 2.0 gives 30.87, above 1920×1080 at 1.0
    // (20.03), and neither starts shrunk. 1280×800 at 1.0 (13.72) does start shrunk, so the
    // threshold lies between 13.72 and 20.03. A zero height still yields a diagonal from the width
    // alone.
    const Case cases[] = {
        { 1440, 900, 2.0, false, 30.87 },
        { 1280, 800, 1.0, true, 13.72 },
        { 1920, 1080, 1.0, false, 20.03 },
        { 1280, 800, 0.0, true, 13.72 },   // an unknown scale counts as 1
        { 1280, 800, -2.0, true, 13.72 },
        { 1496, 0, 1.0, true, 13.6 },
    };
    for (auto& c : cases)
    {
        EXPECT_NEAR (EditorLayout::displayDiagonal (c.w, c.h, c.scale), c.diagonal, 0.01) << c.w << "x" << c.h << "@" << c.scale;
        EXPECT_EQ (EditorLayout::shouldStartShrunk (c.w, c.h, c.scale), c.shrunk) << c.w << "x" << c.h << "@" << c.scale;
    }
}

TEST (EditorLayout, ChildBoundsAtBothScales)
{
    // Profile children are offsets inside profileArea: sign out ends at 191 + 18 = 209, the
    // profile's width, and the avatar starts at 0, 0.
    const LayoutCase cases[] = {
        { "sidebar", &Frame::sidebar, { 0, 0, 257, 838 }, { 0, 0, 205, 670 } },
        { "logo", &Frame::logo, { 15, 32, 42, 42 }, { 12, 25, 33, 33 } },
        { "wordmark", &Frame::wordmark, { 72, 35, 127, 36 }, { 57, 28, 102, 28 } },
        { "theme toggle", &Frame::themeToggle, { 155, 6, 30, 30 }, { 126, 4, 24, 24 } },
        { "size toggle", &Frame::sizeToggle, { 186, 6, 30, 30 }, { 150, 4, 24, 24 } },
        { "minimise", &Frame::minimiseButton, { 215, 6, 30, 30 }, { 172, 4, 24, 24 } },
        { "new chat", &Frame::newChat, { 15, 111, 220, 37 }, { 12, 89, 176, 30 } },
        { "top separator", &Frame::topSeparator, { 15, 173, 220, 1 }, { 12, 138, 176, 1 } },
        { "bottom separator", &Frame::bottomSeparator, { 15, 209, 220, 1 }, { 12, 167, 176, 1 } },
        { "conversations", &Frame::conversationsLabel, { 24, 184, 150, 13 }, { 19, 147, 120, 10 } },
        { "clear all", &Frame::clearAllLabel, { 165, 186, 75, 11 }, { 132, 148, 60, 9 } },
        { "sidebar list", &Frame::sidebarList, { 15, 230, 240, 533 }, { 12, 184, 192, 411 } },
        { "profile", &Frame::profileArea, { 24, 780, 209, 36 }, { 19, 624, 167, 28 } },
        { "avatar", &Frame::avatar, { 0, 0, 36, 36 }, { 0, 0, 28, 28 } },
        { "name", &Frame::nameLabel, { 45, 0, 140, 36 }, { 36, 0, 112, 28 } },
        { "sign out", &Frame::signOutButton, { 191, 9, 18, 18 }, { 153, 7, 14, 14 } },
        { "chat panel", &Frame::chatPanel, { 323, 40, 910, 619 }, { 258, 32, 728, 495 } },
        { "input bar", &Frame::inputBar, { 323, 728, 910, 79 }, { 258, 582, 728, 63 } },
        { "attach", &Frame::attachButton, { 26, 29, 22, 22 }, { 21, 23, 18, 18 } },
        { "send", &Frame::sendButton, { 1166, 745, 45, 45 }, { 933, 596, 36, 36 } },
        { "chips", &Frame::chipsArea, { 334, 663, 262, 63 }, { 266, 529, 211, 53 } },
    };

    const auto normal = EditorLayout::compute (0.75f, 1296, 838, false);
    const auto shrunk = EditorLayout::compute (0.6f, 1036, 670, false);
    for (auto& c : cases)
    {
        EXPECT_EQ (normal.*(c.member), c.normal) << c.element << " at 0.75";
        EXPECT_EQ (shrunk.*(c.member), c.shrunk) << c.element << " at 0.6";
    }

    EXPECT_EQ (normal.messageInputX, 76);
    EXPECT_EQ (normal.messageInputWidth, 757);
    EXPECT_EQ (normal.rowWidth, 225);
    EXPECT_EQ (normal.rowHeight, 37);
    // The row step is the row height plus a 6 px gap at 0.75 (37 + 6 = 43).
    EXPECT_EQ (normal.rowStep, 43);
    EXPECT_EQ (shrunk.rowStep, 34);
}

TEST (EditorLayout, MinimisedHeaderButtonsFollowTheWindowWidth)
{
    // Minimised, the header buttons keep their y and size but all move 16 px left, as the width
    // drops from the sidebar's 257 to 241. Minimise goes from 215 to 199, leaving 241 − 229 = 12
    // px at the right, as 257 − 245 does.
    const auto normal = EditorLayout::compute (0.75f, 241, 100, true);
    EXPECT_EQ (normal.minimiseButton, juce::Rectangle<int> (199, 6, 30, 30));
    EXPECT_EQ (normal.sizeToggle, juce::Rectangle<int> (170, 6, 30, 30));
    EXPECT_EQ (normal.themeToggle, juce::Rectangle<int> (139, 6, 30, 30));

    const auto shrunk = EditorLayout::compute (0.6f, 192, 80, true);
    EXPECT_EQ (shrunk.minimiseButton, juce::Rectangle<int> (159, 4, 24, 24));
    // At 0.6 the button ends at 159 + 24 = 183, which stays 9 px inside the 192 px window.
    EXPECT_LE (shrunk.minimiseButton.getRight(), 192);
}
