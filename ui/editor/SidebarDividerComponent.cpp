/*
 * Fills the whole divider with a faint, mostly transparent light grey.
 */
#include "ui/editor/SidebarDividerComponent.h"

void SidebarDividerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour::fromRGBA (226, 232, 240, 38));
}
