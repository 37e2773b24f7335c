#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tonehaven
{
    /** Loudness after ITU-R BS.1770-4 from 100 ms blocks of K-weighted mean squares: gated
        integrated loudness, short-term (3 s) and momentary (400 ms) maxima, loudness range, and
        the ungated mean loudness of time sections. Left and right count with weight 1 each.

        Threading: used by one thread. */
    class LoudnessAccum
    {
    public:
        explicit LoudnessAccum (int blockLengthSamples);

        /** Stores the mean squares of the next complete 100 ms block of each channel. Allocates
            only when more than 4096 blocks are kept. */
        void addBlock (double meanSquareL, double meanSquareR)
        {
            blocksL.push_back (meanSquareL);
            blocksR.push_back (meanSquareR);
        }

        /** Windows of k consecutive blocks stepping one block: (sum of msL + msR) / k each. */
        std::vector<double> buildBlockMS (int k) const;

        /** 10 log10(value) - 0.691, or -inf when the value is at most 1e-24. */
        static double loudnessOf (double value) noexcept;

        /** Gated over 400 ms windows: absolute gate -70 LUFS, relative gate -10 LU. */
        double integrated() const;
        /** Largest 3 s window loudness; -inf without windows. */
        double shortTermMax() const;
        /** Largest 400 ms window loudness; -inf without windows. */
        double momentaryMax() const;
        /** 95th minus 10th percentile of the gated 3 s windows (gates -70 LUFS and -20 LU); 0
            when fewer than two windows pass. */
        double loudnessRange() const;

        /** Mean loudness of each section from its 100 ms blocks at or above -70 LUFS (no relative
            gate); -inf for a section that received no block. */
        std::vector<double> computeSectionLufs (int numSections, std::int64_t samplesPerSection) const;

    private:
        double windowMax (int k) const;

        int blockLength;
        std::vector<double> blocksL, blocksR;
    };
}
