#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of every context menu: a rounded, shadowless card in the theme's colours with Inter
    items. Reads the current theme when it paints. Message thread only. */
class MinimalContextMenuLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    MinimalContextMenuLookAndFeel();

    int getPopupMenuBorderSize() override { return 6; }
    int getMenuWindowFlags() override { return 0; }
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
};

/** The shared instance, made on first use. */
MinimalContextMenuLookAndFeel& getMinimalContextMenuLookAndFeel();
