#pragma once

#include "advisor/MixFinding.h"
#include "advisor/TonalProfile.h"

namespace Tonehaven
{
    /** Judges how much the peaks stand out from the body of the mix (PLR and the short-term
        crest) and how much the level moves over time (loudness range), for the kind of material
        the tonal curve was chosen for.

        Threading: pure functions; any thread. */
    class DynamicsCheck
    {
    public:
        static AreaReport check (const AudioMeasurements& m, TonalProfile::Kind material);

        /** Under this PLR the limiter or compressors have flattened the transients. */
        static constexpr float squashedPlrDb = 7.5f;
        /** From this PLR a master keeps its punch. */
        static constexpr float healthyPlrDb = 9.0f;
    };
}
