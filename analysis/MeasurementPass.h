#pragma once

#include "analysis/AudioMeasurements.h"
#include "analysis/KWeightingFilter.h"
#include "analysis/LoudnessAccum.h"
#include "analysis/SpectrumAccum.h"
#include "analysis/TruePeakDetector.h"

#include <cstdint>

namespace Tonehaven
{
    /** Everything the analyser accumulates while it reads a file once from start to end: level and
        stereo sums, K-weighted 100 ms blocks, the mid signal's short-term crest, true peaks and the
        spectrum. Blocks go in with processBlock; finish turns the sums into the figures.

        Threading: owned by one analysis call on one thread. The per-sample path allocates nothing
        and takes no lock; the block lists only grow past their reserve for files over 400 s. */
    class MeasurementPass
    {
    public:
        /** expectedFrames sizes the block lists; maxBlockSize is the largest block given. */
        MeasurementPass (double sampleRate, bool monoFile, std::int64_t expectedFrames, int maxBlockSize);

        /** Adds n frames; for a mono file left and right are the same pointer. */
        void processBlock (const float* left, const float* right, int n);

        std::int64_t getFramesProcessed() const noexcept { return frames; }

        /** Ends the stream and fills every figure of the record from the frames processed (at
            least one). The header fields (codec, rate, bits, channels, duration) are left to the
            caller. Call once. */
        void finish (AudioMeasurements& m);

    private:
        struct ChannelSums
        {
            double sumSquares = 0.0;
            double sum = 0.0;
            double maxAbs = 0.0;
            int clipped = 0;
        };

        struct RunningSums
        {
            ChannelSums left, right;
            double sumLR = 0.0, sumMid2 = 0.0, sumSide2 = 0.0, sumAbsDiff = 0.0;
        };

        /** The current 100 ms block: K-weighted sums for loudness, mid sums for the crest. */
        struct BlockState
        {
            int count = 0;
            double kSumL = 0.0, kSumR = 0.0;
            double midSum2 = 0.0, midPeak = 0.0;
        };

        template <bool mono>
        void accumulate (const float* left, const float* right, int n);
        void closeBlock (const BlockState& block);

        void finishLevels (AudioMeasurements& m) const;
        void finishLoudness (AudioMeasurements& m) const;
        void finishSpectrum (AudioMeasurements& m) const;
        void finishSections (AudioMeasurements& m) const;

        double sampleRate;
        bool mono;
        int blockLength;

        KWeightingFilter kLeft, kRight;
        LoudnessAccum loudness;
        TruePeakDetector peakLeft, peakRight;
        SpectrumAccum spectrum;

        std::int64_t frames = 0;
        RunningSums sums;
        BlockState block;

        // mean short-term crest of the mid signal over the 100 ms blocks above -80 dBFS
        double crestDbSum = 0.0;
        int crestBlocks = 0;
    };
}
