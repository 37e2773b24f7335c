/*
 * Paints the listening chip: a card inset by removeMargin at the left and top, a status dot with
 * its text, and a level bar. showListening and showSaving set the state that paint reads, and
 * getPreferredWidth sizes the card so the longest status text fits.
 */
#include "ui/listen/ListenChip.h"

#include "plugin/attach/AttachmentFiles.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/attach/UploadItemComponent.h"

#include <cmath>

ListenChip::ListenChip()
{
    // Neither the chip nor its children take clicks, so mouse events go to the components beneath
    // it.
    setInterceptsMouseClicks (false, false);
}

void ListenChip::showListening (double seconds, float level)
{
    saving = false;
    elapsed = seconds;
    // The meter falls back slowly, as meters do, and jumps up at once.
    meter = juce::jmax (level, meter * 0.85f);
    repaint();
}

void ListenChip::showSaving()
{
    saving = true;
    // Zeroing the meter empties the bar while saving.
    meter = 0.0f;
    repaint();
}

juce::String ListenChip::getStatusText() const
{
    return saving ? juce::String::fromUTF8 ("Saving\xe2\x80\xa6") : "Listening " + AttachmentFiles::formatDurationHuman (elapsed);
}

int ListenChip::getPreferredWidth (float scale) const
{
    // Wide enough for the longest time it shows, whatever the scale: the text is not scaled.
    const auto text = getInterFont (12.0f, 500).getStringWidthFloat ("Listening 00:00");
    // Adds removeMargin, 12 pixels of padding on each side, the 8-pixel dot, the 6-pixel gap, the
    // text and 4 spare pixels.
    const auto needed = (float) UploadItemComponent::removeMargin + 2.0f * 12.0f + 8.0f + 6.0f + text + 4.0f;
    // The width never goes below 160 units at the given scale.
    return juce::roundToInt (juce::jmax (160.0f * scale, needed));
}

void ListenChip::paint (juce::Graphics& g)
{
    const bool dark = ZozereDidadi::isDark();
    const auto card = getLocalBounds().toFloat().withTrimmedLeft ((float) UploadItemComponent::removeMargin)
                                                 .withTrimmedTop ((float) UploadItemComponent::removeMargin);
    g.setColour (dark ? juce::Colour (0xff1a2332) : juce::Colours::white);
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (dark ? juce::Colour (0xff2a3441) : juce::Colour (0xffe5e7eb));
    g.drawRoundedRectangle (card, 8.0f, 1.0f);

    auto content = card.reduced (12.0f, 8.0f);
    // The dot sits 8 pixels above the content's centre, on the text line; the level track sits 6
    // pixels below it.
    const auto dot = juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ content.getX() + 4.0f, content.getCentreY() - 8.0f });
    g.setColour (saving ? juce::Colour (0xff8e99a4) : juce::Colour (0xffe5484d));
    g.fillEllipse (dot);

    g.setFont (getInterFont (12.0f, 500));
    g.setColour (dark ? juce::Colours::white : juce::Colour (0xff374151));
    g.drawText (getStatusText(), juce::Rectangle<float> (dot.getRight() + 6.0f, dot.getCentreY() - 8.0f, content.getRight() - dot.getRight() - 6.0f, 16.0f),
                juce::Justification::centredLeft, false);

    // Level from -60 dBFS to 0 dBFS; the last sixth (above -10 dBFS) in amber.
    const auto track = juce::Rectangle<float> (content.getX(), content.getCentreY() + 6.0f, content.getWidth(), 4.0f);
    g.setColour (dark ? juce::Colour (0xff2a3441) : juce::Colour (0xffe5e7eb));
    g.fillRoundedRectangle (track, 2.0f);
    // A level of zero maps to -100 dB, so log10 never sees zero, and the fraction then clamps to
    // 0.
    const auto db = meter > 0.0f ? 20.0f * std::log10 (meter) : -100.0f;
    // Example: a meter of 0.5 is about -6 dB, giving a fraction of 0.9 in amber; 0.1 is -20 dB,
    // giving 0.67 in the primary colour.
    const auto fraction = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
    if (fraction > 0.0f)
    {
        g.setColour (db > -10.0f ? juce::Colour (0xfff59e0b) : ZozereDidadi::primary);
        g.fillRoundedRectangle (track.withWidth (track.getWidth() * fraction), 2.0f);
    }
}
