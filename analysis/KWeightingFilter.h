#pragma once

namespace Tonehaven
{
    /** The loudness meter's K-weighting: a high shelf followed by a high-pass, both biquads in
        transposed direct form II with double-precision state. The coefficients come from the
        shelf and high-pass formulas at any sample rate (not from the 48 kHz table), so every
        loudness figure is defined on exactly this filter.

        Threading: one instance per channel, used by one thread. */
    class KWeightingFilter
    {
    public:
        struct Biquad
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
            double s1 = 0.0, s2 = 0.0;

            double process (double x) noexcept
            {
                const double y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                return y;
            }
        };

        explicit KWeightingFilter (double sampleRate);

        /** Filters one sample. */
        double process (double x) noexcept { return highPass.process (shelf.process (x)); }

        /** Stage 1: the high shelf (coefficients normalised by a0). */
        static Biquad designShelf (double sampleRate);
        /** Stage 2: the high-pass (coefficients normalised by a0). */
        static Biquad designHighPass (double sampleRate);

    private:
        Biquad shelf, highPass;
    };
}
