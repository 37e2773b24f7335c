/*
 * Draws the percentage by rewriting one stderr line with a carriage return and an erase-line
 * escape. The destructor clears that line only when something was drawn.
 */
#include "TerminalProgress.h"

#include <cstdio>
#include <unistd.h>

TerminalProgress::TerminalProgress (const juce::String& name)
    : label (name), enabled (isatty (STDERR_FILENO) != 0) {}

TerminalProgress::~TerminalProgress()
{
    if (shown)
        std::fputs ("\r\033[K", stderr);
}

void TerminalProgress::update (double done, double total)
{
    if (! enabled || total <= 0.0)
        return;
    // For example, done 50 of total 200 gives 25; results outside the range are clamped to 0..100.
    const int percent = juce::jlimit (0, 100, (int) (100.0 * done / total));
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    shown = true;
    std::fprintf (stderr, "\r\033[K%s: %d%%", label.toRawUTF8(), percent);
    std::fflush (stderr);
}
