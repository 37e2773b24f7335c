/*
 * ZozereDidadi holds the colour roles as globals that setTheme overwrites from the Dark or Light
 * Palette, so code reading a role after a switch sees the new colour. These tests check a sample
 * of roles against fixed ARGB values and all twenty-five roles against the palettes through
 * pointers to members. They also check the fallback for a theme value outside the enum and two
 * roles that keep one value in both themes. Each test holds a ThemeGuard so the process is left in
 * the Light theme.
 */
#include "ui/look/Theme.h"

#include <gtest/gtest.h>

namespace
{
    // Resets the theme in its destructor, so it goes back to Light even when a failed ASSERT
    // leaves the test early.
    struct ThemeGuard
    {
        ~ThemeGuard() { ZozereDidadi::setTheme (ThemeType::Light); }
    };

    struct RoleCase
    {
        const char* name;
        // Points at the live global instead of holding a copy, so reading it after setTheme sees
        // the switch.
        const juce::Colour* role;
        juce::uint32 light, dark;
    };
}

TEST (Theme, SwitchingCopiesEveryRoleOfThePalette)
{
    ThemeGuard guard;
    using namespace ZozereDidadi;
    const RoleCase cases[] = {
        { "background", &background, 0xfff0f2f5, 0xff0f1729 },
        { "sidebarBackground", &sidebarBackground, 0xffffffff, 0xff0b1220 },
        { "primary", &primary, 0xff4f46e5, 0xff6366f1 },
        { "primaryLighter", &primaryLighter, 0xff6366f1, 0xff8b5cf6 },
        { "textPrimary", &textPrimary, 0xff0f172a, 0xffffffff },
        { "textSecondary", &textSecondary, 0xff64748b, 0xffb0b0b0 },
        { "sidebarTextHover", &sidebarTextHover, 0xff111827, 0xff1f2937 },
        { "sidebarSelectedItem", &sidebarSelectedItem, 0xffe0e7ff, 0xff1a2332 },
        { "iconDefault", &iconDefault, 0xff64748b, 0xffffffff },
        { "iconPurple", &iconPurple, 0xff7c3aed, 0xff8b5cf6 },
        { "shadowColor", &shadowColor, 0x1a000000, 0x3a000000 },
    };

    // Dark is set first, so the Light check that follows proves that switching back copies every
    // listed role again, not just that Light was the starting state.
    setTheme (ThemeType::Dark);
    EXPECT_EQ (getCurrentTheme(), ThemeType::Dark);
    for (auto& c : cases)
        EXPECT_EQ (c.role->getARGB(), c.dark) << c.name;

    setTheme (ThemeType::Light);
    for (auto& c : cases)
        EXPECT_EQ (c.role->getARGB(), c.light) << c.name;
}

TEST (Theme, EveryOneOfTheTwentyFiveRolesFollowsTheTheme)
{
    ThemeGuard guard;
    struct Role
    {
        const char* name;
        const juce::Colour* active;
        // Points to the Palette member that feeds this role. Applied to Dark or Light with .*, it
        // gives the colour the role should hold.
        juce::Colour ZozereDidadi::Palette::* source;
    };
    const Role roles[] = {
        { "background", &ZozereDidadi::background, &ZozereDidadi::Palette::background },
        { "sidebarBackground", &ZozereDidadi::sidebarBackground, &ZozereDidadi::Palette::sidebarBackground },
        { "chatPanelBackground", &ZozereDidadi::chatPanelBackground, &ZozereDidadi::Palette::chatPanelBackground },
        { "inputBarBackground", &ZozereDidadi::inputBarBackground, &ZozereDidadi::Palette::inputBarBackground },
        { "primary", &ZozereDidadi::primary, &ZozereDidadi::Palette::primary },
        { "primaryDarker", &ZozereDidadi::primaryDarker, &ZozereDidadi::Palette::primaryDarker },
        { "primaryLighter", &ZozereDidadi::primaryLighter, &ZozereDidadi::Palette::primaryLighter },
        { "textPrimary", &ZozereDidadi::textPrimary, &ZozereDidadi::Palette::textPrimary },
        { "textBody", &ZozereDidadi::textBody, &ZozereDidadi::Palette::textBody },
        { "textSecondary", &ZozereDidadi::textSecondary, &ZozereDidadi::Palette::textSecondary },
        { "textOnPrimary", &ZozereDidadi::textOnPrimary, &ZozereDidadi::Palette::textOnPrimary },
        { "sidebarTextNormal", &ZozereDidadi::sidebarTextNormal, &ZozereDidadi::Palette::sidebarTextNormal },
        { "sidebarTextHover", &ZozereDidadi::sidebarTextHover, &ZozereDidadi::Palette::sidebarTextHover },
        { "sidebarTextDisabled", &ZozereDidadi::sidebarTextDisabled, &ZozereDidadi::Palette::sidebarTextDisabled },
        { "userMessageText", &ZozereDidadi::userMessageText, &ZozereDidadi::Palette::userMessageText },
        { "userMessageCode", &ZozereDidadi::userMessageCode, &ZozereDidadi::Palette::userMessageCode },
        { "userMessageBlockquoteBorder", &ZozereDidadi::userMessageBlockquoteBorder, &ZozereDidadi::Palette::userMessageBlockquoteBorder },
        { "userMessageBlockquoteText", &ZozereDidadi::userMessageBlockquoteText, &ZozereDidadi::Palette::userMessageBlockquoteText },
        { "sidebarSelectedItem", &ZozereDidadi::sidebarSelectedItem, &ZozereDidadi::Palette::sidebarSelectedItem },
        { "sidebarHoverItem", &ZozereDidadi::sidebarHoverItem, &ZozereDidadi::Palette::sidebarHoverItem },
        { "sidebarSeparator", &ZozereDidadi::sidebarSeparator, &ZozereDidadi::Palette::sidebarSeparator },
        { "iconDefault", &ZozereDidadi::iconDefault, &ZozereDidadi::Palette::iconDefault },
        { "iconHover", &ZozereDidadi::iconHover, &ZozereDidadi::Palette::iconHover },
        { "iconPurple", &ZozereDidadi::iconPurple, &ZozereDidadi::Palette::iconPurple },
        { "shadowColor", &ZozereDidadi::shadowColor, &ZozereDidadi::Palette::shadowColor }
    };

    // Switching Dark, Light and then Dark again goes both ways, so a role copied only on the first
    // switch would fail here.
    for (auto theme : { ThemeType::Dark, ThemeType::Light, ThemeType::Dark })
    {
        ZozereDidadi::setTheme (theme);
        const auto& palette = theme == ThemeType::Dark ? ZozereDidadi::Dark : ZozereDidadi::Light;
        for (auto& r : roles)
            EXPECT_EQ (*r.active, palette.*(r.source)) << r.name << " in " << ZozereDidadi::getThemeName (theme);
    }
}

TEST (Theme, UnknownThemeValuesFallBackToLightAndAreNamedUnknown)
{
    ThemeGuard guard;
    EXPECT_EQ (ZozereDidadi::getThemeName (ThemeType::Light), "Light");
    EXPECT_EQ (ZozereDidadi::getThemeName (ThemeType::Dark), "Dark");
    // A value outside the enum is named "Unknown". Setting it after Dark gives the Light values,
    // since 0xff0f172a and 0xfff0f2f5 are the Light textPrimary and background in the first test.
    EXPECT_EQ (ZozereDidadi::getThemeName ((ThemeType) 7), "Unknown");

    ZozereDidadi::setTheme (ThemeType::Dark);
    ZozereDidadi::setTheme ((ThemeType) 7);
    EXPECT_EQ (ZozereDidadi::textPrimary.getARGB(), 0xff0f172au);
    EXPECT_EQ (ZozereDidadi::background.getARGB(), 0xfff0f2f5u);
}

TEST (Theme, FixedRolesDoNotChange)
{
    ThemeGuard guard;
    // backgroundLighter and sidebarBackground2 must keep the same ARGB whichever theme is set.
    for (auto theme : { ThemeType::Light, ThemeType::Dark })
    {
        ZozereDidadi::setTheme (theme);
        EXPECT_EQ (ZozereDidadi::backgroundLighter.getARGB(), 0xfff7fafcu);
        EXPECT_EQ (ZozereDidadi::sidebarBackground2.getARGB(), 0xfff0f4f8u);
    }
}
