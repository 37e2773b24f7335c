/*
 * Paints the drag-over overlay. Under a translucent veil it draws a cached blurred copy of what
 * lies beneath, or a flat fill when no copy is cached. On top come an upload drawing, parsed once
 * per theme from embedded resources, and two centred lines of text. Neither the overlay nor its
 * children take mouse clicks.
 */
#include "ui/attach/DropOverlay.h"

#include "ui/look/EmbeddedResources.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

DropOverlay::DropOverlay()
{
    setInterceptsMouseClicks (false, false);
}

DropOverlay::~DropOverlay() = default;

void DropOverlay::refreshBackdrop()
{
    backdrop.refreshFrom (*this, 0.35f, 7.0f, true);
    // The new backdrop appears only at the next paint, hence the repaint.
    repaint();
}

void DropOverlay::themeChanged()
{
    // Both themes' drawings are dropped so each is rebuilt when next needed. A visible overlay
    // also retakes its backdrop, since what lies beneath has changed colour.
    lightPicture.reset();
    darkPicture.reset();
    if (isVisible())
        refreshBackdrop();
}

const juce::Drawable* DropOverlay::pictureForTheme()
{
    const bool dark = ZozereDidadi::isDark();
    auto& slot = dark ? darkPicture : lightPicture;
    // Each theme keeps its own slot, so switching back reuses the parsed drawing. If the resource
    // is missing or does not parse, the slot stays null, the lookup repeats on every paint and no
    // picture is drawn.
    if (slot == nullptr)
    {
        const auto data = EmbeddedResources::byOriginalFilename ("upload_overlay.svg");
        if (data.isValid())
            slot = juce::Drawable::createFromImageData (data.bytes, (size_t) data.size);
        if (slot != nullptr && dark)
            slot->replaceColour (juce::Colours::black, juce::Colours::white);
    }
    return slot.get();
}

void DropOverlay::paint (juce::Graphics& g)
{
    const bool dark = ZozereDidadi::isDark();
    const auto bounds = getLocalBounds().toFloat();
    const auto w = (float) getWidth();
    const auto cy = bounds.getCentreY();

    if (backdrop.getImage().isValid())
        g.drawImage (backdrop.getImage(), bounds, juce::RectanglePlacement::stretchToFit);
    else
    {
        g.setColour (dark ? juce::Colour (0xff0b1220) : juce::Colours::white);
        g.fillRect (bounds);
    }
    // The veil goes over the backdrop and over the fallback fill alike.
    g.setColour (dark ? juce::Colour (0xcc0b1220) : juce::Colours::white.withAlpha (0.72f));
    g.fillRect (bounds);

    if (auto* picture = pictureForTheme())
        picture->drawWithin (g, { 0.0f, cy - 82.0f, w, 84.0f }, juce::RectanglePlacement::centred, 1.0f);

    // The text is inset by a fifth of the width on each side: at 500 px wide, the text boxes run
    // from x 100 to x 400.
    const auto side = std::floor (w / 5.0f);
    g.setFont (getInterFont (22.0f, 700));
    g.setColour (dark ? juce::Colours::white : ZozereDidadi::textPrimary);
    g.drawText (titleText, juce::Rectangle<float> (side, cy + 14.0f, w - 2.0f * side, 40.0f), juce::Justification::centredTop, true);

    g.setFont (getInterFont (14.0f, 400));
    g.setColour (dark ? juce::Colours::white : ZozereDidadi::textSecondary);
    g.drawText (lineText, juce::Rectangle<float> (side, cy + 54.0f, w - 2.0f * side, 28.0f), juce::Justification::centredTop, true);
}
