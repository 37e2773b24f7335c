#pragma once

#include "advisor/MixFinding.h"
#include "advisor/TonalProfile.h"

namespace Tonehaven
{
    /** Judges the tonal balance: the fine bands against a reference curve (see TonalProfile),
        grouped into the regions an engineer talks about (sub, low end, low mids, mids, presence,
        top), plus a narrow resonance in the presence range.

        Threading: pure functions; any thread. */
    class TonalBalanceCheck
    {
    public:
        static AreaReport check (const AudioMeasurements& m, const TonalProfile& profile);

        /** A resonance this far above its neighbourhood (dB) rings audibly. */
        static constexpr float ringingResonanceDb = 18.0f;
    };
}
