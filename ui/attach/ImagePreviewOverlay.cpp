/*
 * Shows an image over the whole window. show stores the image, covers the parent, comes to the
 * front with keyboard focus and fades in. hide fades out, and only then hides and drops the image.
 * Painting dims everything and draws the picture fitted, never enlarged, with rounded corners. A
 * mouse press or Escape hides it.
 */
#include "ui/attach/ImagePreviewOverlay.h"

ImagePreviewOverlay::ImagePreviewOverlay()
{
    // Focus is wanted so that Escape reaches keyPressed.
    setWantsKeyboardFocus (true);
    setVisible (false);
}

ImagePreviewOverlay::~ImagePreviewOverlay() = default;

void ImagePreviewOverlay::show (const juce::Image& newImage)
{
    image = newImage;
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
    // Alpha is set to zero first, so every show fades in from fully transparent.
    setAlpha (0.0f);
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    fade::start (*this, fader, 1.0f, 120);
    repaint();
}

void ImagePreviewOverlay::hide()
{
    // An overlay that is already hidden starts no fade.
    if (! isVisible())
        return;
    // The SafePointer covers the overlay being deleted before the fade ends.
    fade::start (*this, fader, 0.0f, 120, [safe = SafePointer<ImagePreviewOverlay> (this)]
    {
        if (safe != nullptr)
        {
            safe->setVisible (false);
            safe->image = {};
        }
    });
}

juce::Rectangle<float> ImagePreviewOverlay::getPictureBounds() const
{
    if (! image.isValid())
        return {};
    // Example: a 2000 by 1000 image in a 1000 by 700 overlay gets 904 by 604 of room and is shrunk
    // to 904 by 452, centred. A 100 by 100 image stays 100 by 100.
    const auto room = getLocalBounds().toFloat().reduced (48.0f);
    const auto fitted = juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize)
                            .appliedTo (image.getBounds().toFloat(), room);
    return fitted;
}

void ImagePreviewOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.65f));
    if (! image.isValid())
        return;

    const auto picture = getPictureBounds();
    // Saving the state keeps the rounded clip from outlasting this paint.
    juce::Graphics::ScopedSaveState state (g);
    juce::Path rounded;
    rounded.addRoundedRectangle (picture, 10.0f);
    g.reduceClipRegion (rounded);
    g.drawImage (image, picture, juce::RectanglePlacement::stretchToFit);
}

void ImagePreviewOverlay::mouseDown (const juce::MouseEvent&)
{
    hide();
}

bool ImagePreviewOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        hide();
        return true;
    }
    return false;
}
