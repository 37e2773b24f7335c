#pragma once

#include <juce_graphics/juce_graphics.h>

/** The two colour themes of the window. */
enum class ThemeType : int
{
    Light = 0,
    Dark = 1
};

/** The process-wide palette: one named colour per use, switched as a whole between the light and
    the dark theme. Components read the roles when they paint, so a switch shows on the next paint.

    Threading: the roles are written by setTheme on the message thread only; paint code reads them
    there too. */
namespace ZozereDidadi
{
    /** One complete set of the 25 switchable roles. */
    struct Palette
    {
        juce::Colour background, sidebarBackground, chatPanelBackground, inputBarBackground;
        juce::Colour primary, primaryDarker, primaryLighter;
        juce::Colour textPrimary, textBody, textSecondary, textOnPrimary;
        juce::Colour sidebarTextNormal, sidebarTextHover, sidebarTextDisabled;
        juce::Colour userMessageText, userMessageCode, userMessageBlockquoteBorder, userMessageBlockquoteText;
        juce::Colour sidebarSelectedItem, sidebarHoverItem, sidebarSeparator;
        juce::Colour iconDefault, iconHover, iconPurple;
        juce::Colour shadowColor;
    };

    extern const Palette Light;
    extern const Palette Dark;

    // The active roles; the light palette at start-up.
    extern juce::Colour background, sidebarBackground, chatPanelBackground, inputBarBackground;
    extern juce::Colour primary, primaryDarker, primaryLighter;
    extern juce::Colour textPrimary, textBody, textSecondary, textOnPrimary;
    extern juce::Colour sidebarTextNormal, sidebarTextHover, sidebarTextDisabled;
    extern juce::Colour userMessageText, userMessageCode, userMessageBlockquoteBorder, userMessageBlockquoteText;
    extern juce::Colour sidebarSelectedItem, sidebarHoverItem, sidebarSeparator;
    extern juce::Colour iconDefault, iconHover, iconPurple;
    extern juce::Colour shadowColor;

    // Roles that stay the same in both themes.
    extern const juce::Colour backgroundLighter;
    extern const juce::Colour sidebarBackground2;

    /** Copies the dark palette for Dark and the light one for any other value. */
    void setTheme (ThemeType theme);
    ThemeType getCurrentTheme();
    /** "Light", "Dark", or "Unknown" for any other value. */
    juce::String getThemeName (ThemeType theme);
    /** True while the dark palette is active. */
    bool isDark();
}
