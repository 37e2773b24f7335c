#pragma once

#include <array>

namespace Tonehaven
{
    /** Where the spectral figures sit in an 8192-point power spectrum (bins 0..4096), and the
        figures themselves. All levels are power ratios in dB relative to the 20 Hz - 20 kHz
        broadband of the same spectrum, so the transform's absolute scale never matters. */
    namespace SpectrumBands
    {
        constexpr int fftOrder = 13;
        constexpr int fftSize = 1 << fftOrder;
        constexpr int numBins = fftSize / 2 + 1;
        constexpr int numBroadBands = 6;

        /** Bins first .. end-1; empty when end <= first. */
        struct BinRange
        {
            int first = 0;
            int end = 0;
            bool isEmpty() const noexcept { return end <= first; }
        };

        /** round(hz * 8192 / sampleRate), halves away from zero. */
        int binOf (double hz, double sampleRate) noexcept;

        /** 20 Hz up to min(Nyquist, 20 kHz), the last bin included. */
        BinRange broadbandRange (double sampleRate) noexcept;

        /** A band from f1 to f2 Hz: from max(1, bin of f1) up to, not including, min(bin of f2, 4097). */
        BinRange bandRange (double f1, double f2, double sampleRate) noexcept;

        /** sub 20-60, bass 60-250, low-mid 250-500, mid 500-2000, high-mid 2000-6000, air
            6000-min(Nyquist, 20000). */
        std::array<BinRange, numBroadBands> broadBandRanges (double sampleRate) noexcept;

        double sum (const double* power, BinRange range) noexcept;

        /** 10 log10(bandSum / broadband), or -inf when the range is empty or the sum <= 1e-30. */
        float levelDb (double bandSum, double broadband, BinRange range) noexcept;

        /** The figures of one averaged power spectrum. */
        struct Figures
        {
            std::array<float, numBroadBands> broad {};
            std::array<float, 12> fine {};
            float centroidHz = 0.0f;
            float harshnessDb = 0.0f;
            float sibilanceDb = 0.0f;
            float presenceResonanceDb = 0.0f;
        };

        /** power: numBins averaged bin powers. */
        Figures computeFigures (const double* power, double sampleRate);

        /** The six broad-band levels only (used per section). */
        std::array<float, numBroadBands> broadBandLevels (const double* bandSums, double broadbandSum,
                                                          double sampleRate) noexcept;
    }
}
