#pragma once

#include "advisor/MixFinding.h"
#include "analysis/AudioMeasurements.h"

namespace Tonehaven
{
    /** Judges the master's level against the places it will be played: streaming services that
        normalise to -14 LUFS (some to -16), broadcast at -23 LUFS, and the -1 dBTP ceiling that
        keeps lossy encoding from clipping.

        Threading: pure functions; any thread. */
    class LoudnessCheck
    {
    public:
        static AreaReport check (const AudioMeasurements& m);

        static constexpr float streamingLufs = -14.0f;
        static constexpr float quieterStreamingLufs = -16.0f;
        static constexpr float broadcastLufs = -23.0f;
        static constexpr float encodingCeilingDbtp = -1.0f;
        /** Louder than this, a master has given up most of its peaks for level. */
        static constexpr float veryLoudLufs = -9.0f;
        /** Quieter than this, services that do not turn tracks up leave it behind. */
        static constexpr float quietLufs = -18.0f;
    };
}
