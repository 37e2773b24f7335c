#pragma once

#include "advisor/MixFinding.h"
#include "analysis/AudioMeasurements.h"

namespace Tonehaven
{
    /** Judges the time sections of a longer file against each other: their loudness (a drop or
        chorus that does not lift, an inner section that falls away) and their tonal balance (a
        section that turns harsher or boomier than the rest). Intros and outros may be quiet.

        Threading: pure functions; any thread. */
    class SectionCheck
    {
    public:
        static AreaReport check (const AudioMeasurements& m);

        /** Sections closer than this in loudness (LU) do not build. */
        static constexpr double flatSpreadLu = 1.5;
        /** An inner section this far under the others (LU) has fallen away. */
        static constexpr double fallsAwayLu = 8.0;
        /** A section's band this far over the other sections' mean (dB) has changed its sound. */
        static constexpr double tonalShiftDb = 4.5;
    };
}
