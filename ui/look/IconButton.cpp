/*
 * Paints a button as an icon fetched from an IconCache, tinted according to its state and icon
 * name, then scaled crisply into a centred square whose side depends on the button's name. The
 * tinted image is fetched again only when the tint or icon file changes. drawCrisp keeps the
 * icon's physical-size copy in scaledIcon. The hover callbacks let a parent mirror the button's
 * hover state.
 */
#include "ui/look/IconButton.h"

#include "ui/look/HiDPIImageComponent.h"
#include "ui/look/IconCache.h"

IconButton::IconButton (const juce::String& name, IconCache& iconCache, const juce::String& icon,
                        juce::Colour normal, juce::Colour hover)
    : juce::Button (name), icons (iconCache), iconFile (icon), normalColour (normal), hoverColour (hover)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setOpaque (false);
}

void IconButton::setIcon (const juce::String& icon)
{
    if (icon != iconFile)
    {
        iconFile = icon;
        repaint();
    }
}

void IconButton::setScale (float newScale)
{
    scale = newScale;
    repaint();
}

void IconButton::updateColors (juce::Colour normal, juce::Colour hover)
{
    normalColour = normal;
    hoverColour = hover;
    repaint();
}

juce::Colour IconButton::tintFor (bool highlighted, bool down) const
{
    // The white edit and trash icons keep their own colours; transparent black stands for no tint.
    if (iconFile == "edit_icon_white.svg" || iconFile == "trash_icon_white.svg")
        return juce::Colours::transparentBlack;
    // The plain edit and trash icons always use a fixed grey, whatever the state or the configured
    // colours.
    if (iconFile == "edit_icon.svg" || iconFile == "trash_icon.svg")
        return juce::Colour (0xff868686);
    return highlighted || down ? hoverColour : normalColour;
}

float IconButton::iconFraction() const
{
    const auto name = getName();
    // Buttons with these names draw their icon at 40% of the smaller side; Send fills that side,
    // and all others use half.
    if (name == "SizeToggle" || name == "Expand" || name == "DarkThemeToggle")
        return 0.4f;
    if (name == "Send")
        return 1.0f;
    return 0.5f;
}

bool IconButton::hitTest (int x, int y)
{
    // The clickable square uses 0.4 for every button, so it does not follow iconFraction.
    const float side = 0.4f * (float) juce::jmin (getWidth(), getHeight());
    return juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre())
                                              .contains ((float) x, (float) y);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto tint = tintFor (highlighted, down);
    // Fetches from the cache again only when the tint or icon file changes, for example when
    // hovering switches the tint.
    if (! cachedIcon.isValid() || tint != cachedTint || iconFile != cachedIconFile)
    {
        cachedIcon = icons.getCachedImage (iconFile, tint);
        cachedTint = tint;
        cachedIconFile = iconFile;
    }
    if (! cachedIcon.isValid())
        return;

    const float side = iconFraction() * (float) juce::jmin (getWidth(), getHeight());
    auto area = juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());
    const float aspect = (float) cachedIcon.getWidth() / (float) juce::jmax (1, cachedIcon.getHeight());
    // Fits the icon's aspect ratio into the square: a 40 × 20 icon in a 20-pixel square is drawn
    // at 20 × 10.
    area = aspect >= 1.0f ? area.withSizeKeepingCentre (side, side / aspect) : area.withSizeKeepingCentre (side * aspect, side);
    g.setOpacity (isEnabled() ? 1.0f : 0.3f);
    HiDPIImageComponent::drawCrisp (g, cachedIcon, area, scaledIcon);
}

void IconButton::mouseEnter (const juce::MouseEvent& e)
{
    // The base class runs first, so the hover state is already up to date when the callback fires.
    juce::Button::mouseEnter (e);
    if (onMouseEnter != nullptr)
        onMouseEnter();
}

void IconButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    if (onMouseExit != nullptr)
        onMouseExit();
}
