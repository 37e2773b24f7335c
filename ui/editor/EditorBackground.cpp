/*
 * Paints the window's backdrop through a cached image. paint sizes an ARGB image to the area in
 * physical pixels, has render fill it once at the UI scale, and then blits that image back on
 * every paint until the pixel size or scale changes or invalidate clears the flag. The theme and
 * the minimised state are not compared, so the owner must call invalidate after changing either.
 */
#include "ui/editor/EditorBackground.h"

#include "ui/look/IconCache.h"
#include "ui/look/Theme.h"

EditorBackground::EditorBackground (IconCache& icons)
    : inputBarArtwork (icons.getCachedDrawable ("input_bar_bg.svg", juce::Colours::transparentBlack)),
      chatArtwork (icons.getCachedDrawable ("chatview_bg.svg", juce::Colours::transparentBlack))
{
}

void EditorBackground::paint (juce::Graphics& g, juce::Rectangle<int> area, float scale, bool minimised)
{
    // Densities below 1 count as 1. At 2, a 1296 × 838 area caches as a 2592 × 1676 image, which
    // is drawn back into area so it stays sharp.
    const float density = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::roundToInt ((float) area.getWidth() * density), h = juce::roundToInt ((float) area.getHeight() * density);
    if (! cacheValid || cache.getWidth() != w || cache.getHeight() != h || cacheScale != scale)
    {
        // jmax keeps the image at least 1 × 1 when the area is empty, and the true argument clears
        // it to transparent before render draws.
        cache = juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
        juce::Graphics cacheGraphics (cache);
        cacheGraphics.addTransform (juce::AffineTransform::scale (density));
        render (cacheGraphics, area.getHeight(), scale, minimised);
        cacheValid = true;
        cacheScale = scale;
    }
    g.drawImage (cache, area.toFloat());
}

void EditorBackground::render (juce::Graphics& g, int height, float s, bool minimised) const
{
    g.fillAll (ZozereDidadi::background);

    juce::Path sidebar;
    // Only the right-hand corners are rounded, so the slab sits flush on the window's left edge.
    // Its 343 design units match the sidebar width in EditorLayout, and its shadow radius never
    // drops below 8 pixels.
    sidebar.addRoundedRectangle (0.0f, 0.0f, 343.0f * s, (float) height, 40.0f * s, 40.0f * s, false, true, false, true);
    juce::DropShadow (juce::Colour (0x15000000), (int) juce::jmax (16.0f * s, 8.0f), { 0, (int) (4 * s) }).drawForPath (g, sidebar);
    g.setColour (ZozereDidadi::sidebarBackground);
    g.fillPath (sidebar);

    if (minimised)
        return;

    auto panel = [&] (juce::Rectangle<float> r, float shadowRadius, float offset, juce::Colour fill)
    {
        juce::Path p;
        p.addRoundedRectangle (r, 30.0f * s);
        juce::DropShadow (juce::Colour (0x08000000), (int) shadowRadius, { 0, (int) offset }).drawForPath (g, p);
        g.setColour (fill);
        g.fillPath (p);
    };

    // These are the same design rectangles as EditorLayout's chatPanel and inputBar, but kept in
    // floats so the cards are not truncated to whole pixels.
    const juce::Rectangle<float> chat (431 * s, 54 * s, 1214 * s, 826 * s);
    const juce::Rectangle<float> bar (431 * s, 971 * s, 1214 * s, 106 * s);
    panel (chat, juce::jmax (24 * s, 12.0f), 10 * s, ZozereDidadi::chatPanelBackground);
    panel (bar, juce::jmax (16 * s, 8.0f), 4 * s, ZozereDidadi::inputBarBackground);

    if (chatArtwork != nullptr)
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (chat, 30.0f * s);
        g.reduceClipRegion (clip);
        IconCache::drawArtwork (g, *chatArtwork, chat, juce::RectanglePlacement::stretchToFit);
    }
    // Unlike the chat artwork, this one is not clipped to its rounded card, and a dark theme
    // passes 0.35 instead of 1.
    if (inputBarArtwork != nullptr)
        IconCache::drawArtwork (g, *inputBarArtwork, bar, juce::RectanglePlacement::stretchToFit,
                                ZozereDidadi::isDark() ? 0.35f : 1.0f);
}
