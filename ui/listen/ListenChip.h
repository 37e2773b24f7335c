#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The chip shown while the plug-in listens: "Listening", the elapsed time and a small level
    meter; after the stop, "Saving…" until the recording becomes an ordinary audio chip.
    Drawn like the attachment chips. Message thread only. */
class ListenChip final : public juce::Component
{
public:
    ListenChip();

    /** Elapsed seconds and the meter's level (0..1, shown in dB from -60). */
    void showListening (double seconds, float level);
    void showSaving();

    juce::String getStatusText() const;
    int getPreferredWidth (float scale) const;

    void paint (juce::Graphics& g) override;

private:
    double elapsed = 0.0;
    float meter = 0.0f;
    bool saving = false;
};
