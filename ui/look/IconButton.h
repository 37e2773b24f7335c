#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class IconCache;

/** A button that paints a tinted icon from an icon cache: the hover colour while
    highlighted or pressed, the normal colour otherwise, at alpha 0.3 when disabled. Only the
    centred square of side 0.4 × its smaller side takes the mouse.

    Threading: message thread only. */
class IconButton : public juce::Button
{
public:
    IconButton (const juce::String& name, IconCache& icons, const juce::String& iconFile,
                juce::Colour normalColour, juce::Colour hoverColour);

    void setIcon (const juce::String& iconFile);
    const juce::String& getIcon() const noexcept { return iconFile; }
    void setScale (float newScale);
    void updateColors (juce::Colour normal, juce::Colour hover);

    /** The tint the icon is drawn with in the given state (transparent black: untinted). */
    juce::Colour tintFor (bool highlighted, bool down) const;
    /** The drawn icon's share of the button's side. */
    float iconFraction() const;

    bool hitTest (int x, int y) override;

    /** Called as the mouse enters and leaves, for a parent that shows its own hover state. */
    std::function<void()> onMouseEnter, onMouseExit;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    IconCache& icons;

private:
    juce::String iconFile;
    juce::Colour normalColour, hoverColour;
    float scale = 1.0f;
    juce::Image cachedIcon, scaledIcon;
    juce::Colour cachedTint;
    juce::String cachedIconFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
