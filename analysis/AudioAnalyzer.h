#pragma once

#include "analysis/AudioMeasurements.h"

#include <atomic>
#include <functional>

namespace Tonehaven
{
    /** Told after each block read how far the pass has got, in seconds of audio. */
    using AnalysisProgress = std::function<void (double secondsDone, double secondsTotal)>;

    /** Reads the file once from start to end and measures it. Never throws: every failure comes
        back as a record with valid false and one of the texts "file does not exist",
        "not a regular file", "unable to open / decode audio file" (no decoder for the file's
        content), "audio file has no playable samples", "unsupported sample rate: ...",
        "audio file holds NaN or infinite samples", "audio file is damaged: ...", "cancelled",
        "read error mid-file" and "no samples processed", every other field at its default.
        The decoder is chosen by the file's content, never by its name; only regular files are
        opened, so a FIFO or device cannot block the call.

        cancelFlag (may be null) is read before each block of 32768 frames; once it is set the
        call returns the "cancelled" record. Re-entrant: it touches no shared state.
        progress (may be empty) is called on the calling thread after each block. */
    AudioMeasurements analyzeAudioFileSync (const juce::File& file,
                                            const std::atomic<bool>* cancelFlag,
                                            const AnalysisProgress& progress = {});
}
