/*
 * Holds a pointer to a drawable owned by an IconCache, set by setSVG, and paints it into its
 * bounds with the chosen placement through IconCache::drawArtwork.
 */
#include "ui/look/SVGImageComponent.h"

#include "ui/look/IconCache.h"

SVGImageComponent::SVGImageComponent()
{
    setInterceptsMouseClicks (false, false);
}

void SVGImageComponent::setSVG (IconCache& icons, const juce::String& newName, juce::Colour colour)
{
    name = newName;
    drawable = icons.getCachedDrawable (newName, colour);
    repaint();
}

void SVGImageComponent::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        IconCache::drawArtwork (g, *drawable, getLocalBounds().toFloat(), placement);
}
