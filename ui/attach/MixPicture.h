#pragma once

#include "analysis/AudioMeasurements.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A picture of a measured mix, drawn only from figures the analyser already has: loudness over
    time as one bar per section, the six broad bands as a tonal-balance strip, and the integrated
    loudness and true peak as numbers. Producers read it faster than the table the model gets.

    Pure drawing in the current theme's colours; message thread (it reads the palette). */
class MixPicture
{
public:
    /** Loudness shown from this level (bottom of a bar) up to 0 LUFS / 0 dB. */
    static constexpr float floorDb = -40.0f;

    /** One bar per section, left to right in time, or one bar for the whole file when it had no
        sections. Heights follow the section's loudness from floorDb to 0 LUFS. */
    static void paintLoudnessBars (juce::Graphics& g, juce::Rectangle<float> area,
                                   const Tonehaven::AudioMeasurements& m, juce::Colour colour,
                                   float floor = floorDb, float top = 0.0f);

    /** The loudest section's level (the integrated level without sections). */
    static float loudestLevel (const Tonehaven::AudioMeasurements& m);

    /** The whole picture: numbers, loudness over time with its time labels, and the band strip. */
    static void paintFull (juce::Graphics& g, juce::Rectangle<float> area,
                           const Tonehaven::AudioMeasurements& m, const juce::String& title);

    /** paintFull into an image of width × height points at the given pixel scale. */
    static juce::Image render (const Tonehaven::AudioMeasurements& m, const juce::String& title,
                               int width, int height, float scale);

    /** Bar height as a share of the full height for a level in LUFS or dB, from floor up to top;
        0 for missing levels. */
    static float barFraction (float db, float floor = floorDb, float top = 0.0f) noexcept;

    /** "-9.8 LUFS", "-0.3 dBTP"; "–" for a missing level. */
    static juce::String formatLevel (float db, const char* unit);
};
