#pragma once

#include <juce_graphics/juce_graphics.h>

/** The window's geometry as pure arithmetic: design units (canvas 1728 × 1117) times the UI scale,
    0.75 for the normal window and 0.6 for the shrunk one, truncated to whole pixels. */
namespace EditorLayout
{
    inline constexpr float normalScale = 0.75f;
    inline constexpr float shrunkScale = 0.6f;

    /** design × scale, truncated. */
    int px (float designUnits, float scale) noexcept;

    /** The window size: 1296 × 838 normal, 1036 × 670 shrunk, 241 × 100 or 192 × 80 minimised. */
    juce::Point<int> windowSize (bool shrunk, bool minimised) noexcept;

    /** The display's diagonal in inches at 110 logical pixels per inch times its scale factor
        (a non-positive scale counts as 1). */
    double displayDiagonal (int usableWidth, int usableHeight, double scaleFactor) noexcept;

    /** A fresh instance opens shrunk on displays with a diagonal below 17. */
    bool shouldStartShrunk (int usableWidth, int usableHeight, double scaleFactor) noexcept;

    /** Every child's bounds in the editor's coordinates (the inner ones in their parent's). */
    struct Frame
    {
        int sidebarWidth = 0;
        juce::Rectangle<int> sidebar, logo, wordmark;
        juce::Rectangle<int> themeToggle, sizeToggle, minimiseButton;
        juce::Rectangle<int> newChat, topSeparator, bottomSeparator, conversationsLabel, clearAllLabel;
        juce::Rectangle<int> sidebarList;
        int rowWidth = 0, rowHeight = 0, rowStep = 0;
        juce::Rectangle<int> profileArea;
        juce::Rectangle<int> avatar, nameLabel, signOutButton;     // inside the profile area
        juce::Rectangle<int> chatPanel, inputBar;
        juce::Rectangle<int> attachButton;                          // inside the input bar
        int messageInputX = 0, messageInputWidth = 0;               // inside the input bar
        juce::Rectangle<int> sendButton, chipsArea;
        /** The Listen control, in the input bar between the attach button and the field. */
        juce::Rectangle<int> listenButton;
    };

    /** The layout for a window of the given size. While minimised the header buttons are placed
        from the window's width instead of the sidebar's. */
    Frame compute (float scale, int windowWidth, int windowHeight, bool minimised) noexcept;
}
