/*
 * Maps frequencies to bins of the fftSize-point transform and turns an averaged mid power spectrum
 * into levels in dB. Levels are relative to the 20 Hz to 20 kHz power, capped at Nyquist. The
 * results are the six broad bands, the fine bands of kFineBands, a harshness and a sibilance band,
 * the power-weighted centroid and the strongest narrow peak between 1.5 and 5 kHz. Bands are
 * half-open bin ranges that never include bin 0, and their tops are clamped to the existing bins,
 * so at low sample rates the upper bands shrink or empty.
 */
#include "analysis/SpectrumBands.h"

#include "analysis/AudioMeasurements.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tonehaven
{
namespace SpectrumBands
{
namespace
{
    constexpr double powerFloor = 1.0e-30;

    double nyquist (double sampleRate) noexcept { return sampleRate / 2.0; }
    // At 32 kHz the top is 16000 Hz.
    double broadbandTop (double sampleRate) noexcept { return std::min (nyquist (sampleRate), 20000.0); }

    float minusInf() noexcept { return -std::numeric_limits<float>::infinity(); }

    float presenceResonance (const double* p, double sampleRate) noexcept
    {
        // Each bin is compared with the mean of the bins within k/12 on either side. At 48 kHz,
        // 3000 Hz is bin 512 and is compared with bins 470 to 554.
        const int first = std::max (1, binOf (1500.0, sampleRate));
        const int last = std::min (binOf (std::min (nyquist (sampleRate), 5000.0), sampleRate), numBins - 1);

        double best = 0.0;
        for (int k = first; k <= last; ++k)
        {
            const int w = std::max (1, k / 12);
            const int lo = std::max (1, k - w);
            const int hi = std::min (k + w, numBins - 1);

            double local = 0.0;
            for (int j = lo; j <= hi; ++j)
                local += p[j];
            local /= (double) (hi - lo + 1);

            // best starts at 0, so a spectrum with no bin above its neighbourhood reads 0 dB.
            if (local > powerFloor && p[k] > powerFloor)
                best = std::max (best, 10.0 * std::log10 (p[k] / local));
        }
        return (float) best;
    }
}

int binOf (double hz, double sampleRate) noexcept
{
    // 1000 Hz at 44100 Hz gives 1000 · 8192 / 44100 = 185.76, rounded to 186.
    return (int) std::round (hz * (double) fftSize / sampleRate);
}

BinRange broadbandRange (double sampleRate) noexcept
{
    const int lo = std::max (1, binOf (20.0, sampleRate));
    const int hi = std::min (binOf (broadbandTop (sampleRate), sampleRate), numBins - 1);
    // hi is inclusive, so the end is hi + 1; at 44100 Hz this gives bins 4 to 3715, so end is
    // 3716.
    return { lo, hi + 1 };
}

BinRange bandRange (double f1, double f2, double sampleRate) noexcept
{
    // The bin of f2 is left out, so adjacent bands that share an edge frequency never share a bin.
    return { std::max (1, binOf (f1, sampleRate)), std::min (binOf (f2, sampleRate), numBins) };
}

std::array<BinRange, numBroadBands> broadBandRanges (double sampleRate) noexcept
{
    return { bandRange (20.0, 60.0, sampleRate),
             bandRange (60.0, 250.0, sampleRate),
             bandRange (250.0, 500.0, sampleRate),
             bandRange (500.0, 2000.0, sampleRate),
             bandRange (2000.0, 6000.0, sampleRate),
             bandRange (6000.0, broadbandTop (sampleRate), sampleRate) };
}

double sum (const double* power, BinRange range) noexcept
{
    double s = 0.0;
    for (int k = range.first; k < range.end; ++k)
        s += power[k];
    return s;
}

float levelDb (double bandSum, double broadband, BinRange range) noexcept
{
    // An empty range or a near-zero sum reads as minus infinity, not as a huge negative number.
    if (range.isEmpty() || bandSum <= powerFloor)
        return minusInf();
    return (float) (10.0 * std::log10 (bandSum / broadband));
}

std::array<float, numBroadBands> broadBandLevels (const double* bandSums, double broadbandSum,
                                                  double sampleRate) noexcept
{
    const auto ranges = broadBandRanges (sampleRate);
    // The floor keeps a silent spectrum from dividing by zero.
    const double broadband = powerFloor + broadbandSum;
    std::array<float, numBroadBands> levels {};
    for (size_t b = 0; b < levels.size(); ++b)
        levels[b] = levelDb (bandSums[b], broadband, ranges[b]);
    return levels;
}

Figures computeFigures (const double* p, double sampleRate)
{
    Figures f;
    const auto bb = broadbandRange (sampleRate);
    const double broadband = powerFloor + sum (p, bb);

    auto level = [&] (BinRange r) { return levelDb (sum (p, r), broadband, r); };
    auto band = [&] (double f1, double f2) { return level (bandRange (f1, f2, sampleRate)); };

    const auto ranges = broadBandRanges (sampleRate);
    for (size_t b = 0; b < ranges.size(); ++b)
        f.broad[b] = level (ranges[b]);

    double weighted = 0.0, total = 0.0;
    for (int k = bb.first; k < bb.end; ++k)
    {
        // Bin k sits at k · sampleRate / fftSize Hz.
        weighted += ((double) k * sampleRate / (double) fftSize) * p[k];
        total += p[k];
    }
    // A spectrum with no power gets a centroid of 0.
    f.centroidHz = total > 0.0 ? (float) (weighted / total) : 0.0f;

    const double nyq = nyquist (sampleRate);
    // A fine band starting above Nyquist has no bins, sums to 0 and reads minus infinity.
    for (size_t i = 0; i < kFineBands.size(); ++i)
        f.fine[i] = band (kFineBands[i].lowerHz, std::min (nyq, kFineBands[i].upperHz));

    f.harshnessDb = band (2000.0, std::min (nyq, 5000.0));
    f.sibilanceDb = band (5000.0, std::min (nyq, 9000.0));
    f.presenceResonanceDb = presenceResonance (p, sampleRate);
    return f;
}
}
}
