#pragma once

#include "advisor/MixFinding.h"
#include "analysis/AudioMeasurements.h"

namespace Tonehaven
{
    /** Judges the stereo image: polarity (a negative correlation, a big loss when summed to
        mono), a low end that is wide or out of phase between the sides, a mix that leans to one
        side, and a stereo file that is mono in fact.

        Threading: pure functions; any thread. */
    class StereoCheck
    {
    public:
        static AreaReport check (const AudioMeasurements& m);

        /** A band this far under the mix (dB) has too little in it for its correlation to mean
            anything. */
        static constexpr float quietBandDb = -30.0f;
    };
}
