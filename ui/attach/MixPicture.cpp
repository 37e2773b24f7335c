/*
 * Draws a mix's measurements as a card. The card has a title, headline integrated loudness, true
 * peak and length, bars of loudness over time per section, and six tonal band columns. render
 * paints the card into an image at a logical size times a scale. The helpers map decibels onto bar
 * heights and tolerate non-finite values, so missing levels draw as empty bars or a placeholder.
 */
#include "ui/attach/MixPicture.h"

#include "plugin/attach/AttachmentFiles.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

#include <cmath>

namespace
{
    using Measurements = Tonehaven::AudioMeasurements;

    // Pairs a label with a pointer to the float member holding that band's level, so one loop
    // reads every band from a Measurements.
    struct Band
    {
        const char* label;
        float Measurements::* level;
    };

    const Band bands[] = {
        { "Sub", &Measurements::bandSubDb },         { "Bass", &Measurements::bandBassDb },
        { "Low mid", &Measurements::bandLowMidDb },  { "Mid", &Measurements::bandMidDb },
        { "High mid", &Measurements::bandHighMidDb }, { "Air", &Measurements::bandAirDb },
    };

    juce::Colour cardColour()    { return ZozereDidadi::isDark() ? juce::Colour (0xff1a2332) : juce::Colours::white; }
    juce::Colour outlineColour() { return ZozereDidadi::isDark() ? juce::Colour (0xff2a3441) : juce::Colour (0xffe5e7eb); }

    // Returns the larger value, ignoring a non-finite one, and b when both are non-finite.
    // Example: maxOf(NaN, -14) gives -14.
    float maxOf (float a, float b)
    {
        if (! std::isfinite (a)) return b;
        if (! std::isfinite (b)) return a;
        return juce::jmax (a, b);
    }
}

float MixPicture::barFraction (float db, float floor, float top) noexcept
{
    // NaN, the minusInf marker, and an empty or inverted range all give an empty bar.
    if (std::isnan (db) || db == Measurements::minusInf || floor >= top)
        return 0.0f;
    // Example: with floor -60 and top 0, -15 dB gives 45/60 = 0.75, while -70 is clamped to 0.
    return juce::jlimit (0.0f, 1.0f, (db - floor) / (top - floor));
}

float MixPicture::loudestLevel (const Measurements& m)
{
    // The result is the highest of the integrated level and every section's level, skipping
    // non-finite ones. It falls back to floorDb when none is finite.
    auto loudest = m.integratedLufs;
    for (const auto& s : m.sections)
        loudest = maxOf (loudest, s.lufs);
    return std::isfinite (loudest) ? loudest : floorDb;
}

juce::String MixPicture::formatLevel (float db, const char* unit)
{
    // A non-finite level prints a fixed placeholder and the unit. A finite one gets one decimal:
    // -14.23 becomes "-14.2 LUFS".
    if (! std::isfinite (db))
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93 ")) + unit;
    return juce::String (db, 1) + " " + unit;
}

void MixPicture::paintLoudnessBars (juce::Graphics& g, juce::Rectangle<float> area, const Measurements& m, juce::Colour colour,
                                     float floor, float top)
{
    if (area.isEmpty())
        return;

    g.setColour (outlineColour());
    g.fillRect (area.withTop (area.getBottom() - 1.0f));

    // A duration of zero or less counts as 1 s, so the division below stays finite.
    const double total = m.durationSec > 0.0 ? m.durationSec : 1.0;
    auto drawBar = [&] (double start, double end, float lufs)
    {
        // Example: for a 120 s mix in a 600 px area, a section from 30 to 60 s spans x 150 to 300.
        const auto x0 = area.getX() + (float) (start / total) * area.getWidth();
        const auto x1 = area.getX() + (float) (end / total) * area.getWidth();
        // Bars are at least 1 px tall and wide, so silent or very short sections still show.
        const auto h = juce::jmax (1.0f, barFraction (lufs, floor, top) * area.getHeight());
        // Trimming half a pixel on each side leaves a 1 px gap between neighbouring bars.
        const auto bar = juce::Rectangle<float> (x0, area.getBottom() - h, juce::jmax (1.0f, x1 - x0), h).reduced (0.5f, 0.0f);
        g.setColour (colour);
        g.fillRoundedRectangle (bar, juce::jmin (1.5f, bar.getWidth() / 2.0f));
    };

    // Without sections, one bar spans the whole width at the integrated level.
    if (m.sections.empty())
        drawBar (0.0, total, m.integratedLufs);
    else
        for (const auto& s : m.sections)
            drawBar (s.startSec, s.endSec, s.lufs);
}

void MixPicture::paintFull (juce::Graphics& g, juce::Rectangle<float> area, const Measurements& m, const juce::String& title)
{
    g.setColour (cardColour());
    g.fillRoundedRectangle (area, 10.0f);
    g.setColour (outlineColour());
    g.drawRoundedRectangle (area.reduced (0.5f), 10.0f, 1.0f);

    auto content = area.reduced (18.0f, 14.0f);
    const auto accent = ZozereDidadi::primary;

    // Title and the headline numbers.
    g.setColour (ZozereDidadi::textPrimary);
    g.setFont (getInterFont (15.0f, 600));
    g.drawFittedText (title, content.removeFromTop (20.0f).toNearestInt(), juce::Justification::centredLeft, 1);

    auto numbers = content.removeFromTop (40.0f);
    // The headline peak is the louder channel, ignoring a non-finite one.
    const auto truePeak = maxOf (m.truePeakDbL, m.truePeakDbR);
    const std::pair<juce::String, juce::String> figures[] = {
        { "Integrated", formatLevel (m.integratedLufs, "LUFS") },
        { "True peak", formatLevel (truePeak, "dBTP") },
        { "Length", AttachmentFiles::formatDurationHuman (m.durationSec) },
    };
    const auto cellWidth = numbers.getWidth() / 3.0f;
    for (const auto& [label, value] : figures)
    {
        auto cell = numbers.removeFromLeft (cellWidth);
        g.setColour (ZozereDidadi::textSecondary);
        g.setFont (getInterFont (11.0f, 400));
        g.drawText (label, cell.removeFromTop (16.0f), juce::Justification::bottomLeft, false);
        g.setColour (ZozereDidadi::textPrimary);
        g.setFont (getInterFont (16.0f, 700));
        g.drawText (value, cell, juce::Justification::centredLeft, false);
    }

    // Loudness over time.
    content.removeFromTop (8.0f);
    g.setColour (ZozereDidadi::textSecondary);
    g.setFont (getInterFont (11.0f, 400));
    g.drawText ("Loudness over time", content.removeFromTop (16.0f), juce::Justification::centredLeft, false);
    // The band and time-label strips are taken from the bottom first, so the loudness bars get the
    // height left over. Example: a card 300 high leaves 108 px here, and 100 px for the bars.
    auto bandArea = content.removeFromBottom (64.0f);
    auto timeLabels = content.removeFromBottom (16.0f);
    paintLoudnessBars (g, content.reduced (0.0f, 4.0f), m, accent);
    g.setColour (ZozereDidadi::textSecondary);
    g.drawText ("0:00", timeLabels, juce::Justification::centredLeft, false);
    g.drawText (AttachmentFiles::formatDurationHuman (m.durationSec), timeLabels, juce::Justification::centredRight, false);

    // Tonal balance: each broad band's level against the whole mix.
    g.drawText ("Tonal balance", bandArea.removeFromTop (16.0f), juce::Justification::centredLeft, false);
    auto labels = bandArea.removeFromBottom (14.0f);
    // std::size keeps the column width in step with the bands table.
    const auto bandWidth = bandArea.getWidth() / (float) std::size (bands);
    for (const auto& band : bands)
    {
        auto column = bandArea.removeFromLeft (bandWidth).reduced (3.0f, 2.0f);
        g.setColour (outlineColour());
        g.fillRoundedRectangle (column, 2.0f);
        // Band levels use barFraction's default range.
        const auto h = barFraction (m.*(band.level)) * column.getHeight();
        g.setColour (accent.withAlpha (0.85f));
        g.fillRoundedRectangle (column.withTop (column.getBottom() - h), 2.0f);
        g.setColour (ZozereDidadi::textSecondary);
        g.setFont (getInterFont (10.0f, 400));
        g.drawText (band.label, labels.removeFromLeft (bandWidth), juce::Justification::centred, false);
    }
}

juce::Image MixPicture::render (const Measurements& m, const juce::String& title, int width, int height, float scale)
{
    // The image is cleared to transparent, and the transform lets paintFull work in unscaled
    // units. Example: 520 by 300 at scale 2 gives a 1040 by 600 image.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * scale), juce::roundToInt (height * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paintFull (g, { 0.0f, 0.0f, (float) width, (float) height }, m, title);
    return image;
}
