#pragma once

#include "analysis/AudioMeasurements.h"

#include <array>

namespace Tonehaven
{
    /** A reference curve for the twelve fine bands: where each band's level sits in a mix of a
        given kind, relative to the mix's own level, and how far either side it may stray before
        a mixing engineer would call it a fault.

        A record's band levels are relative to its broadband, so a big boost in one band lowers
        every other band's figure a little. The curve is therefore matched to the mix first: the
        offset is the median of (level - target) over the five bands of the mix's body, 80 Hz to
        2.6 kHz, which one or two faulty bands cannot drag. What is judged is each band's level
        minus its target minus that offset: the balance relative to the mix's own body.

        Threading: immutable values; any thread. */
    class TonalProfile
    {
    public:
        enum class Kind { balanced, bassHeavy, acoustic };

        struct Target
        {
            float centre;   // dB, before the offset
            float below;    // how far under the centre is still fine
            float above;    // how far over the centre is still fine
        };

        Kind kind;
        const char* name;       // "balanced modern mix"
        const char* describes;  // what material the curve is for
        std::array<Target, kFineBands.size()> targets;

        static const TonalProfile& of (Kind kind);

        /** The curve for this question and material, and in `reason` why it was chosen: a
            question naming a genre picks its curve; otherwise a mix with little below 80 Hz reads
            as acoustic material; everything else gets the balanced curve. */
        static const TonalProfile& choose (const juce::String& question, const AudioMeasurements& m,
                                           juce::String& reason);

        /** Each band's distance from its target after the offset; NaN for a band the record has
            no finite level for. */
        std::array<double, kFineBands.size()> deviations (const AudioMeasurements& m) const;

        /** The offset the deviations are taken after; NaN with fewer than three finite body bands. */
        double offset (const AudioMeasurements& m) const;
    };
}
