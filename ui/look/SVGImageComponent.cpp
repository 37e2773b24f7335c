#include "ui/look/SVGImageComponent.h"

#include "ui/editor/PluginEditor.h"

SVGImageComponent::SVGImageComponent()
{
    setInterceptsMouseClicks (false, false);
}

void SVGImageComponent::setSVG (TonehavenAudioProcessorEditor& editor, const juce::String& newName, juce::Colour colour)
{
    name = newName;
    drawable = editor.getCachedDrawable (newName, colour);
    repaint();
}

void SVGImageComponent::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        IconCache::drawArtwork (g, *drawable, getLocalBounds().toFloat(), placement);
}
