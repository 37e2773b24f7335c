/*
 * Draws and handles input for one carousel card. renderContent paints the face into an image at
 * the role size the view supplies through setRoleSizes and setSide. Side faces are then blurred,
 * and the image is reused until the size, role or theme changes. paint stretches that image into
 * the current bounds, which keeps the card cheap to draw while the view animates it. Clicking a
 * side card runs onClick; clicking the centre card opens the item's link.
 */
#include "trending/TrendingViewCard.h"

#include "base/BrowserOpener.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

namespace
{
    constexpr float centreRadius = 14.0f, sideRadius = 12.0f;
    constexpr float sideOpacity = 0.78f;
}

TrendingView::Card::Card (TrendingManager::Item i) : item (std::move (i))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// A repaint is needed only on a change; the face is rebuilt on the next paint because faceSide no
// longer matches.
void TrendingView::Card::setSide (bool side)
{
    if (side != isSide)
    {
        isSide = side;
        repaint();
    }
}

void TrendingView::Card::setRoleSizes (juce::Rectangle<int> centre, juce::Rectangle<int> side)
{
    centreSize = centre;
    sideSize = side;
}

juce::Rectangle<int> TrendingView::Card::roleSize() const
{
    const auto size = isSide ? sideSize : centreSize;
    // If the view has not yet given a size for this role, the card's own bounds are used.
    return size.isEmpty() ? getLocalBounds() : size;
}

juce::Image TrendingView::Card::renderContent (const TrendingManager::Item& item, int w, int h, bool side, bool dark)
{
    // Each side is clamped to at least 1 px so that a zero size still yields a valid image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
    juce::Graphics g (image);
    const float W = (float) w, H = (float) h;
    const float opacity = side ? sideOpacity : 1.0f;
    const float radius = side ? sideRadius : centreRadius;
    const auto card = juce::Rectangle<float> (0.0f, 0.0f, W, H);

    juce::Path outline;
    outline.addRoundedRectangle (card, radius);
    // Side cards get a smaller and fainter shadow than the centre card.
    if (side)
        juce::DropShadow (juce::Colours::black.withAlpha (dark ? 0.30f : 0.08f), 10, { 0, 3 }).drawForPath (g, outline);
    else
        juce::DropShadow (juce::Colours::black.withAlpha (dark ? 0.55f : 0.18f), 24, { 0, 8 }).drawForPath (g, outline);

    g.setColour ((dark ? juce::Colour (0xff1a2332) : juce::Colours::white).withMultipliedAlpha (opacity));
    g.fillPath (outline);
    g.setColour ((dark ? juce::Colour (0xff2a3548) : juce::Colour (0xffe5e7eb)).withMultipliedAlpha (opacity));
    g.drawRoundedRectangle (card.reduced (0.5f), radius, 1.0f);

    // The picture fills the upper 70 %, its top corners following the card's.
    const auto picture = juce::Rectangle<float> (1.0f, 1.0f, W - 2.0f, (float) (int) (0.7f * H) - 2.0f);
    {
        // The saved state restores the clip afterwards, so the rounded-top clip covers only the
        // picture.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path top;
        top.addRoundedRectangle (picture.getX(), picture.getY(), picture.getWidth(), picture.getHeight(),
                                 radius - 1.0f, radius - 1.0f, true, true, false, false);
        g.reduceClipRegion (top);
        if (item.image.isValid())
        {
            g.drawImage (item.image, picture, juce::RectanglePlacement::fillDestination);
            if (side)
                g.fillAll (juce::Colours::black.withAlpha (0.08f));
        }
        else
        {
            // With no image, the placeholder gradient colours are chosen from the title.
            const auto colours = TrendingCarouselLayout::placeholderColours (TrendingCarouselLayout::placeholderPair (item.title));
            g.setGradientFill (juce::ColourGradient (colours.first.withMultipliedAlpha (opacity), 0.0f, picture.getY(),
                                                     colours.second.withMultipliedAlpha (opacity), 0.0f, picture.getBottom(), false));
            g.fillRect (picture);
        }
        // A white sheen fading downwards is drawn over the picture in both cases.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.18f), 0.0f, picture.getY(),
                                                 juce::Colours::transparentWhite, 0.0f, picture.getBottom(), false));
        g.fillRect (picture);
    }

    g.setColour (juce::Colours::white.withAlpha (0.95f * opacity));
    g.setFont (getInterFont (side ? 14.0f : 19.0f, 700));
    g.drawFittedText (item.title, picture.reduced (14.0f, 12.0f).toNearestInt(), juce::Justification::bottomLeft, 2, 0.85f);

    // Continuing H = 300: blurbTop is 221, blurbBottom is 276 and space is 55. A centre card takes
    // an 18 px link and an 8 px gap, which leaves 29 px for the blurb.
    const int blurbTop = (int) picture.getBottom() + 12;
    const int blurbBottom = h - 24;
    const int space = juce::jmax (0, blurbBottom - blurbTop);
    int blurbHeight = space;
    juce::Rectangle<int> link;
    if (! side)
    {
        const int linkHeight = juce::jmin (space, 18);
        // When space is less than 26 the gap shrinks first. If space is below 18, the link takes
        // all of it.
        const int gap = juce::jmin (8, space - linkHeight);
        link = { 14, blurbBottom - linkHeight, juce::jmax (0, w - 28), linkHeight };
        blurbHeight = space - linkHeight - gap;
    }

    const auto secondary = dark ? juce::Colour (0xffb6c0d2) : juce::Colour (0xff4b5563);
    g.setColour (secondary.withMultipliedAlpha (opacity));
    g.setFont (getInterFont (side ? 11.0f : 12.5f, 400));
    g.drawFittedText (item.blurb, { 14, blurbTop, juce::jmax (0, w - 28), blurbHeight }, juce::Justification::centredLeft,
                      side ? 2 : 3, 0.95f);

    if (! side && ! link.isEmpty())
    {
        g.setColour (ZozereDidadi::primary);
        g.setFont (getInterFont (12.5f, 600));
        g.drawText ("Learn more  " + juce::String::charToString ((juce::juce_wchar) 0x2192), link, juce::Justification::centredLeft, true);
    }
    return image;
}

void TrendingView::Card::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto size = roleSize();
    const bool dark = ZozereDidadi::isDark();
    // The face is re-rendered only when the role size, the role or the theme differs from what it
    // was rendered with.
    if (! face.isValid() || faceSize != size || faceSide != isSide || faceDark != dark)
    {
        face = renderContent (item, size.getWidth(), size.getHeight(), isSide, dark);
        if (isSide)
        {
            // The blur is applied in place with a 5-tap Gaussian kernel, and only to side faces.
            juce::ImageConvolutionKernel kernel (5);
            kernel.createGaussianBlur (1.6f);
            kernel.applyToImage (face, face, face.getBounds());
        }
        faceSize = size;
        faceSide = isSide;
        faceDark = dark;
    }

    const auto bounds = getLocalBounds().toFloat();
    // The scale maps the role size to the current width so the clip radius follows the card. A 200
    // px card with a 400 px role gets a side radius of 6.
    const auto scale = bounds.getWidth() / (float) juce::jmax (1, size.getWidth());
    const auto radius = (isSide ? sideRadius : centreRadius) * scale;
    juce::Path clip;
    clip.addRoundedRectangle (bounds, radius);
    g.reduceClipRegion (clip);
    g.drawImage (face, bounds);

    // The hover tint is drawn only on the centre card; side cards ignore hovering.
    if (hovered && ! isSide)
    {
        g.setColour (juce::Colours::white.withAlpha (dark ? 0.04f : 0.025f));
        g.fillRoundedRectangle (bounds, centreRadius * scale);
    }
}

void TrendingView::Card::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    if (! isSide)
        repaint();
}

void TrendingView::Card::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    if (! isSide)
        repaint();
}

void TrendingView::Card::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the card is ignored, so dragging off the card cancels the click.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    if (isSide)
    {
        if (onClick)
            onClick();
        return;
    }

    // Only plain web addresses are opened, and never through a shell.
    if (item.clickUrl.isNotEmpty() && BrowserOpener::isAllowedUrl (item.clickUrl))
        BrowserOpener::openUrl (item.clickUrl);
}
