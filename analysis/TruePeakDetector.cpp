/*
 * Measures one channel's inter-sample peak. processBlock copies each block in after the last four
 * samples kept from the previous block, runs the four fixed 5-tap Lagrange filters over every
 * window, and keeps the largest absolute output in largest. The buffer starts zeroed, so the
 * stream is treated as preceded by silence.
 */
#include "analysis/TruePeakDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tonehaven
{
namespace
{
    // Lagrange basis weights for the nodes -2..2 evaluated at x = quarter / 4.
    std::array<std::array<float, 5>, 4> makeKernels()
    {
        // For q = 0, x equals node 0, so each other weight gets a zero factor and kernel 0 is 1 at
        // j = 2; for q = 2 (x = 0.5) the weight of node -2 is -1.5 * -0.25 * 0.1667 * 0.375 ≈
        // 0.0234.
        std::array<std::array<float, 5>, 4> k {};
        for (int q = 0; q < 4; ++q)
        {
            const double x = q * 0.25;
            for (int j = 0; j < 5; ++j)
            {
                double w = 1.0;
                for (int m = 0; m < 5; ++m)
                    if (m != j)
                        w *= (x - (m - 2)) / (double) (j - m);
                k[(size_t) q][(size_t) j] = (float) w;
            }
        }
        return k;
    }

    const std::array<std::array<float, 5>, 4> kernels = makeKernels();

    // A fixed trip count and unaliased pointers let the compiler emit vector code for this loop.
    // The input is padded, so a chunk may read past the end of the block.
    template <int size>
    void filterChunk (const float* __restrict e, float* __restrict y1, float* __restrict y2, float* __restrict y3) noexcept
    {
        const auto k1 = kernels[1], k2 = kernels[2], k3 = kernels[3];
        for (int i = 0; i < size; ++i)
        {
            y1[i] = k1[0] * e[i] + k1[1] * e[i + 1] + k1[2] * e[i + 2] + k1[3] * e[i + 3] + k1[4] * e[i + 4];
            y2[i] = k2[0] * e[i] + k2[1] * e[i + 1] + k2[2] * e[i + 2] + k2[3] * e[i + 3] + k2[4] * e[i + 4];
            y3[i] = k3[0] * e[i] + k3[1] * e[i + 1] + k3[2] * e[i + 2] + k3[3] * e[i + 3] + k3[4] * e[i + 4];
        }
    }
}

TruePeakDetector::TruePeakDetector (int maxBlockSize)
    : maxBlock (std::max (1, maxBlockSize)),
      input ((size_t) (historySize + maxBlock + chunkSize), 0.0f)
{
}

void TruePeakDetector::processBlock (const float* samples, int n) noexcept
{
    // Samples past maxBlock are ignored, because the buffer only has room for that many after the
    // history.
    n = std::min (n, maxBlock);
    if (n <= 0)
        return;

    std::copy (samples, samples + n, input.begin() + historySize);

    float peak = largest;
    float outputs[3][chunkSize];

    // Output i's window is input[start+i .. start+i+4], ending with block sample start+i. Only the
    // first count outputs are scanned, so reads into the padding do not affect the peak.
    for (int start = 0; start < n; start += chunkSize)
    {
        const int count = std::min (chunkSize, n - start);
        const float* e = input.data() + start;
        filterChunk<chunkSize> (e, outputs[0], outputs[1], outputs[2]);

        // the output at position 0 is the middle input itself
        for (const float* y : { e + 2, (const float*) outputs[0], (const float*) outputs[1], (const float*) outputs[2] })
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (y, count);
            peak = std::max ({ peak, -range.getStart(), range.getEnd() });
        }
    }

    largest = peak;
    // Keeps the block's last four samples, at buffer positions n..n+3, as history for the next
    // call; with n = 1 this shifts the old history by one.
    std::copy (input.begin() + n, input.begin() + n + historySize, input.begin());
}

void TruePeakDetector::flush() noexcept
{
    const float silence[historySize / 2] = {};
    processBlock (silence, historySize / 2);
}

double TruePeakDetector::getTruePeakDb() const noexcept
{
    // Example: a largest value of 0.5 gives about -6.02 dB.
    return (double) largest > 1.0e-12 ? 20.0 * std::log10 ((double) largest)
                              : -std::numeric_limits<double>::infinity();
}
}
