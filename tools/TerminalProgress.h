#pragma once

#include <juce_core/juce_core.h>

/** A one-line percentage on stderr, shown only when stderr is a terminal; the line is cleared
    again when the object goes. Used by one thread. */
class TerminalProgress
{
public:
    explicit TerminalProgress (const juce::String& label);
    ~TerminalProgress();

    /** Shows done / total as a whole percentage; repeats of the same percentage print nothing. */
    void update (double done, double total);

private:
    juce::String label;
    bool enabled;
    bool shown = false;
    int lastPercent = -1;
};
