/*
 * Turns per-block K-weighted mean squares into BS.1770-style loudness figures. addBlock appends
 * one left and one right mean square per 100 ms block; buildBlockMS slides a window of k blocks
 * over both lists to produce averaged power values, and every query (integrated, maxima, range) is
 * computed from those windows on demand, so blocks can keep arriving between queries. Gating
 * always compares loudness in LUFS but averages the underlying powers, and computeSectionLufs
 * reads the raw blocks without windowing.
 */
#include "analysis/LoudnessAccum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tonehaven
{
namespace
{
    // Powers at or below this level count as silence and map to -inf instead of a huge negative
    // log.
    constexpr double silentValue = 1.0e-24;
    constexpr double absoluteGateLufs = -70.0;
    constexpr int momentaryBlocks = 4;   // 400 ms
    constexpr int shortTermBlocks = 30;  // 3 s
    constexpr size_t reservedBlocks = 4096;

    constexpr double minusInf = -std::numeric_limits<double>::infinity();

    // Averages powers, not LUFS values, before converting; an empty set gives -inf.
    double meanLoudness (double sum, size_t count) noexcept
    {
        if (count == 0)
            return minusInf;
        return LoudnessAccum::loudnessOf (sum / (double) count);
    }

    double percentile (const std::vector<double>& sorted, double p) noexcept
    {
        // Linear interpolation between neighbouring sorted values: for 5 values and p = 0.95, x =
        // 3.8, so the result is 0.2 of sorted[3] plus 0.8 of sorted[4]. The caller must pass at
        // least one value, since size() - 1 would wrap on an empty vector.
        const double x = (double) (sorted.size() - 1) * p;
        const auto i = (size_t) std::floor (x);
        const auto j = (size_t) std::ceil (x);
        const double t = x - (double) i;
        return sorted[i] * (1.0 - t) + sorted[j] * t;
    }
}

// A block length below 1 is raised to 1 so the section arithmetic never divides by zero.
LoudnessAccum::LoudnessAccum (int blockLengthSamples)
    : blockLength (std::max (1, blockLengthSamples))
{
    blocksL.reserve (reservedBlocks);
    blocksR.reserve (reservedBlocks);
}

double LoudnessAccum::loudnessOf (double value) noexcept
{
    return value > silentValue ? 10.0 * std::log10 (value) - 0.691 : minusInf;
}

std::vector<double> LoudnessAccum::buildBlockMS (int k) const
{
    const size_t n = blocksL.size();
    if (k < 1 || n < (size_t) k)
        return {};

    std::vector<double> windows;
    windows.reserve (n - (size_t) k + 1);

    // Sliding sum: with k = 4 and 10 blocks this yields 7 windows, each built by adding the newest
    // block and subtracting the one that left the window.
    double running = 0.0;
    for (size_t i = 0; i < (size_t) k; ++i)
        running += blocksL[i] + blocksR[i];
    windows.push_back (running / k);

    for (size_t i = (size_t) k; i < n; ++i)
    {
        running += (blocksL[i] + blocksR[i]) - (blocksL[i - (size_t) k] + blocksR[i - (size_t) k]);
        windows.push_back (running / k);
    }
    return windows;
}

double LoudnessAccum::integrated() const
{
    const auto windows = buildBlockMS (momentaryBlocks);

    double sum = 0.0;
    size_t count = 0;
    for (auto v : windows)
        if (loudnessOf (v) >= absoluteGateLufs)
        {
            sum += v;
            ++count;
        }

    if (count == 0)
        return minusInf;

    // The relative gate sits 10 LU below the mean of the windows that passed the absolute gate;
    // for windows at -20 and -40 LUFS the power mean is about -23 LUFS, so the gate is about -33
    // LUFS and the -40 window is dropped in the second pass.
    const double relativeGate = meanLoudness (sum, count) - 10.0;

    double gatedSum = 0.0;
    size_t gatedCount = 0;
    for (auto v : windows)
    {
        const double l = loudnessOf (v);
        if (l >= relativeGate && l >= absoluteGateLufs)
        {
            gatedSum += v;
            ++gatedCount;
        }
    }
    return meanLoudness (gatedSum, gatedCount);
}

double LoudnessAccum::windowMax (int k) const
{
    double best = minusInf;
    for (auto v : buildBlockMS (k))
        best = std::max (best, loudnessOf (v));
    return best;
}

double LoudnessAccum::shortTermMax() const  { return windowMax (shortTermBlocks); }
double LoudnessAccum::momentaryMax() const  { return windowMax (momentaryBlocks); }

double LoudnessAccum::loudnessRange() const
{
    const auto windows = buildBlockMS (shortTermBlocks);

    std::vector<double> loudness;
    double sum = 0.0;
    for (auto v : windows)
    {
        const double l = loudnessOf (v);
        if (l >= absoluteGateLufs)
        {
            loudness.push_back (l);
            sum += v;
        }
    }
    if (loudness.size() < 2)
        return 0.0;

    // The range uses a wider, 20 LU relative gate, again from the power mean of the absolutely
    // gated windows, and keeps the LUFS values for the percentiles.
    const double relativeGate = meanLoudness (sum, loudness.size()) - 20.0;
    loudness.erase (std::remove_if (loudness.begin(), loudness.end(),
                                    [relativeGate] (double l) { return l < relativeGate; }),
                    loudness.end());
    if (loudness.size() < 2)
        return 0.0;

    // Sorting is required because percentile reads positions, not ranks.
    std::sort (loudness.begin(), loudness.end());
    return percentile (loudness, 0.95) - percentile (loudness, 0.10);
}

std::vector<double> LoudnessAccum::computeSectionLufs (int numSections, std::int64_t samplesPerSection) const
{
    if (numSections < 1)
        return {};

    std::vector<double> sums ((size_t) numSections, 0.0);
    std::vector<size_t> counts ((size_t) numSections, 0);
    const auto perSection = std::max<std::int64_t> (1, samplesPerSection);

    for (size_t i = 0; i < blocksL.size(); ++i)
    {
        const double v = blocksL[i] + blocksR[i];
        if (loudnessOf (v) < absoluteGateLufs)
            continue;
        // Block i starts at sample i * blockLength and lands in the section containing that
        // sample; blocks past the last section boundary (from rounding of samplesPerSection) are
        // clamped into the final section.
        const auto s = (size_t) std::clamp<std::int64_t> ((std::int64_t) i * blockLength / perSection,
                                                          0, numSections - 1);
        sums[s] += v;
        ++counts[s];
    }

    std::vector<double> lufs ((size_t) numSections);
    for (size_t s = 0; s < lufs.size(); ++s)
        lufs[s] = meanLoudness (sums[s], counts[s]);
    return lufs;
}
}
