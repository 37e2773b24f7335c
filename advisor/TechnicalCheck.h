#pragma once

#include "advisor/MixFinding.h"
#include "analysis/AudioMeasurements.h"

namespace Tonehaven
{
    /** Judges what is wrong with the file rather than the music: a DC offset, clipped samples,
        sample peaks over full scale.

        Threading: pure functions; any thread. */
    class TechnicalCheck
    {
    public:
        static AreaReport check (const AudioMeasurements& m);

        /** A mean sample value this far off zero (linear; about -54 dBFS) wastes headroom and
            clicks at edits. */
        static constexpr float dcOffset = 0.002f;
        /** Smaller offsets are noted, not alarmed on. */
        static constexpr float smallDcOffset = 0.0005f;
        /** The analyser counts a sample as clipped at |x| >= 0.99, that is -0.09 dBFS. */
        static constexpr float clipLevelDb = -0.1f;
    };
}
