/*
 * Paints context menus as a rounded card with a one-pixel outline and flat items, choosing colours
 * from isDark at each paint. The menu's background colour is set to transparent so that only the
 * card shows. getIdealPopupMenuItemSize measures text with the same 14-point Inter font the items
 * draw with, and one shared instance is handed out.
 */
#include "ui/look/MinimalContextMenuLookAndFeel.h"

#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

MinimalContextMenuLookAndFeel::MinimalContextMenuLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
}

void MinimalContextMenuLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const bool dark = ZozereDidadi::isDark();
    // Inset by half a pixel so the one-pixel outline falls inside the window bounds.
    auto card = juce::Rectangle<float> ((float) width, (float) height).reduced (0.5f);
    g.setColour (dark ? juce::Colour (0xff151d2e) : juce::Colours::white);
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (dark ? juce::Colour (0x33ffffff) : juce::Colour (0x14000000));
    g.drawRoundedRectangle (card, 8.0f, 1.0f);
}

void MinimalContextMenuLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                       bool isActive, bool isHighlighted, bool, bool, const juce::String& text,
                                                       const juce::String& shortcutKeyText, const juce::Drawable*,
                                                       const juce::Colour* textColour)
{
    const bool dark = ZozereDidadi::isDark();
    if (isSeparator)
    {
        g.setColour (dark ? juce::Colour (0x22ffffff) : juce::Colour (0x14000000));
        // A one-pixel line, inset 10 on each side and centred in the item's 9-pixel slot set by
        // getIdealPopupMenuItemSize.
        g.fillRect (area.getX() + 10, area.getCentreY(), area.getWidth() - 20, 1);
        return;
    }

    // Inactive items never show a hover highlight.
    if (isHighlighted && isActive)
    {
        g.setColour (dark ? juce::Colour (0x1affffff) : juce::Colour (0x0f000000));
        g.fillRoundedRectangle (area.toFloat().reduced (4.0f, 1.0f), 5.0f);
    }

    auto colour = textColour != nullptr ? *textColour : (dark ? juce::Colour (0xffe5e7eb) : juce::Colour (0xff0f172a));
    if (! isActive)
        colour = colour.withMultipliedAlpha (0.45f);

    // The text sits 14 pixels in from each side; the shortcut shares this area, aligned right.
    auto textArea = area.withTrimmedLeft (14).withWidth (area.getWidth() - 28);
    g.setFont (getInterFont (14.0f, 400));
    g.setColour (colour);
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (colour.withMultipliedAlpha (0.6f));
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

void MinimalContextMenuLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                               int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }
    // The 36 covers the two 14-pixel text margins with 8 to spare; for example, text 100 wide
    // gives 136.
    idealWidth = juce::roundToInt (getInterFont (14.0f, 400).getStringWidthFloat (text)) + 36;
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : 26;
}

MinimalContextMenuLookAndFeel& getMinimalContextMenuLookAndFeel()
{
    // A function-local static: built on the first call, it lives until exit.
    static MinimalContextMenuLookAndFeel instance;
    return instance;
}
