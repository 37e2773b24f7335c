/*
 * Defines the light and dark palettes and the live role variables that paint code reads. setTheme
 * copies all 25 roles from one palette into those variables and records which theme is active for
 * getCurrentTheme and isDark.
 */
#include "ui/look/Theme.h"

namespace ZozereDidadi
{
    using C = juce::Colour;

    // Uses positional aggregate initialisation: the 25 values follow Palette's member order. A new
    // role must therefore go at the same position in both palettes, among the live variables and
    // in setTheme.
    const Palette Light {
        C (0xfff0f2f5), C (0xffffffff), C (0xffffffff), C (0xffffffff),
        C (0xff4f46e5), C (0xff4338ca), C (0xff6366f1),
        C (0xff0f172a), C (0xff334155), C (0xff64748b), C (0xffffffff),
        C (0xff374151), C (0xff111827), C (0xff9ca3af),
        C (0xffffffff), C (0xffe2e8f0), C (0xff93c5fd), C (0xffe5e7eb),
        C (0xffe0e7ff), C (0xfff8fafc), C (0xffe2e8f0),
        C (0xff64748b), C (0xff334155), C (0xff7c3aed),
        C (0x1a000000)
    };

    const Palette Dark {
        C (0xff0f1729), C (0xff0b1220), C (0xff0b1220), C (0xff0b1220),
        C (0xff6366f1), C (0xff4f46e5), C (0xff8b5cf6),
        C (0xffffffff), C (0xffcbd5e1), C (0xffb0b0b0), C (0xffffffff),
        C (0xffb0b0b0), C (0xff1f2937), C (0xff6b7280),
        C (0xffffffff), C (0xffe2e8f0), C (0xff93c5fd), C (0xffe5e7eb),
        C (0xff1a2332), C (0xff141b26), C (0xff1a2332),
        C (0xffffffff), C (0xffe5e5e5), C (0xff8b5cf6),
        C (0x3a000000)
    };

    // Initialised from Light, which is defined above in this file and so is set up before these.
    C background = Light.background, sidebarBackground = Light.sidebarBackground,
      chatPanelBackground = Light.chatPanelBackground, inputBarBackground = Light.inputBarBackground;
    C primary = Light.primary, primaryDarker = Light.primaryDarker, primaryLighter = Light.primaryLighter;
    C textPrimary = Light.textPrimary, textBody = Light.textBody, textSecondary = Light.textSecondary,
      textOnPrimary = Light.textOnPrimary;
    C sidebarTextNormal = Light.sidebarTextNormal, sidebarTextHover = Light.sidebarTextHover,
      sidebarTextDisabled = Light.sidebarTextDisabled;
    C userMessageText = Light.userMessageText, userMessageCode = Light.userMessageCode,
      userMessageBlockquoteBorder = Light.userMessageBlockquoteBorder,
      userMessageBlockquoteText = Light.userMessageBlockquoteText;
    C sidebarSelectedItem = Light.sidebarSelectedItem, sidebarHoverItem = Light.sidebarHoverItem,
      sidebarSeparator = Light.sidebarSeparator;
    C iconDefault = Light.iconDefault, iconHover = Light.iconHover, iconPurple = Light.iconPurple;
    C shadowColor = Light.shadowColor;

    // Not part of Palette, so setTheme never changes them.
    const C backgroundLighter (0xfff7fafc);
    const C sidebarBackground2 (0xfff0f4f8);

    namespace
    {
        // Reachable only through the functions below.
        ThemeType currentTheme = ThemeType::Light;
    }

    void setTheme (ThemeType theme)
    {
        currentTheme = theme;
        const auto& p = theme == ThemeType::Dark ? Dark : Light;

        // Every role is overwritten, so nothing from the previous theme survives; a role left out
        // here would keep its start-up light value.
        background = p.background;
        sidebarBackground = p.sidebarBackground;
        chatPanelBackground = p.chatPanelBackground;
        inputBarBackground = p.inputBarBackground;
        primary = p.primary;
        primaryDarker = p.primaryDarker;
        primaryLighter = p.primaryLighter;
        textPrimary = p.textPrimary;
        textBody = p.textBody;
        textSecondary = p.textSecondary;
        textOnPrimary = p.textOnPrimary;
        sidebarTextNormal = p.sidebarTextNormal;
        sidebarTextHover = p.sidebarTextHover;
        sidebarTextDisabled = p.sidebarTextDisabled;
        userMessageText = p.userMessageText;
        userMessageCode = p.userMessageCode;
        userMessageBlockquoteBorder = p.userMessageBlockquoteBorder;
        userMessageBlockquoteText = p.userMessageBlockquoteText;
        sidebarSelectedItem = p.sidebarSelectedItem;
        sidebarHoverItem = p.sidebarHoverItem;
        sidebarSeparator = p.sidebarSeparator;
        iconDefault = p.iconDefault;
        iconHover = p.iconHover;
        iconPurple = p.iconPurple;
        shadowColor = p.shadowColor;
    }

    ThemeType getCurrentTheme()
    {
        return currentTheme;
    }

    juce::String getThemeName (ThemeType theme)
    {
        switch (theme)
        {
            case ThemeType::Light: return "Light";
            case ThemeType::Dark:  return "Dark";
        }
        // The switch has no default, so a cast value outside the two enumerators falls through to
        // here.
        return "Unknown";
    }

    bool isDark()
    {
        return currentTheme == ThemeType::Dark;
    }
}
