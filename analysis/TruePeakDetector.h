#pragma once

#include <array>
#include <vector>

namespace Tonehaven
{
    /** Finds the largest inter-sample peak of one channel by 4x oversampling with the five-point
        (fourth-order) Lagrange kernel.

        Resampling at a fixed speed ratio of 0.25 from a read position starting at 1.0 produces,
        after each new input sample, four outputs at the fractional positions 0, 0.25, 0.5 and
        0.75 between the 3rd and 4th of the last five inputs. The detector therefore only keeps the
        last four inputs and applies four constant 5-tap filters; the results are those of the
        framework's Lagrange interpolator fed the same stream.

        Threading: one instance per channel, used by one thread. */
    class TruePeakDetector
    {
    public:
        /** maxBlockSize: the largest block processBlock will be given. */
        explicit TruePeakDetector (int maxBlockSize);

        /** Feeds the next n samples of the channel (n <= maxBlockSize). Allocates nothing. */
        void processBlock (const float* samples, int n) noexcept;

        /** Ends the stream: the last two inputs only reach the middle of the five-point window
            once two more samples follow, so without this the final samples (and the overshoot
            around them) would never be measured. Feeds the silence that follows the file. */
        void flush() noexcept;

        /** The largest absolute interpolated value seen so far (linear). */
        float getLargestValue() const noexcept { return largest; }

        /** 20 log10 of the largest value, or -inf when it is at most 1e-12. */
        double getTruePeakDb() const noexcept;

    private:
        static constexpr int historySize = 4;
        static constexpr int chunkSize = 256;

        int maxBlock;
        std::vector<float> input;  // four samples of history, the current block, padding
        float largest = 0.0f;
    };
}
