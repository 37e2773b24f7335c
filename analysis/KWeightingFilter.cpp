/*
 * Builds the two K-weighting stages from the sample rate alone: each design computes raw biquad
 * coefficients from a centre frequency, Q and (for the shelf) gain, then divides them by a0. The
 * constructor stores the shelf as the first stage and the high-pass as the second, and the
 * header's process runs each sample through them in that order.
 */
#include "analysis/KWeightingFilter.h"

#include <cmath>

namespace Tonehaven
{
namespace
{
    // Dividing everything by a0 lets Biquad::process leave a0 out entirely, as it is implicitly 1
    // after this step.
    KWeightingFilter::Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        KWeightingFilter::Biquad q;
        q.b0 = b0 / a0;
        q.b1 = b1 / a0;
        q.b2 = b2 / a0;
        q.a1 = a1 / a0;
        q.a2 = a2 / a0;
        return q;
    }
}

KWeightingFilter::KWeightingFilter (double sampleRate)
    : shelf (designShelf (sampleRate)), highPass (designHighPass (sampleRate))
{
}

KWeightingFilter::Biquad KWeightingFilter::designShelf (double sampleRate)
{
    // w is the normalised angular frequency, so the shelf's corner sits at the same frequency in
    // hertz at every sample rate.
    const double w = 10568.157157295256 / sampleRate;      // 2 pi * 1681.974450955533 Hz
    const double A = 1.2589140960092773;                   // 10^(G/40), G = 3.9998438539733483 dB
    const double alpha = std::sin (w) / 1.4143504739108392; // 2 * Q, Q = 0.7071752369554196
    const double cosW = std::cos (w);
    const double sqrtA2Alpha = 2.0 * std::sqrt (A) * alpha;

    // High-shelf numerator and denominator terms; A above 1 raises the response above the corner
    // frequency.
    const double b0 = A * ((A + 1.0) + (A - 1.0) * cosW + sqrtA2Alpha);
    const double b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW);
    const double b2 = A * ((A + 1.0) + (A - 1.0) * cosW - sqrtA2Alpha);
    const double a0 = (A + 1.0) - (A - 1.0) * cosW + sqrtA2Alpha;
    const double a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW);
    const double a2 = (A + 1.0) - (A - 1.0) * cosW - sqrtA2Alpha;

    return normalised (b0, b1, b2, a0, a1, a2);
}

KWeightingFilter::Biquad KWeightingFilter::designHighPass (double sampleRate)
{
    const double w = 239.6122302906118 / sampleRate;        // 2 pi * 38.13547087602444 Hz
    const double alpha = std::sin (w) / 1.0006540746477546; // 2 * Q, Q = 0.5003270373238773
    const double cosW = std::cos (w);

    const double b0 = (1.0 + cosW) / 2.0;
    const double b1 = -(1.0 + cosW);
    // Setting b2 equal to b0 makes b0 + b1 + b2 = (1 + cosW) - (1 + cosW) = 0, so the stage passes
    // nothing at DC.
    const double b2 = b0;
    const double a0 = 1.0 + alpha;
    const double a1 = -2.0 * cosW;
    const double a2 = 1.0 - alpha;

    return normalised (b0, b1, b2, a0, a1, a2);
}
}
