#pragma once

#include "analysis/SpectrumBands.h"
#include "analysis/SpectrumTransform.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Tonehaven
{
    /** The spectrum of the mid signal (L + R) / 2, averaged over 8192-point Hann-windowed frames
        with 50 % overlap, plus the per-band correlation of left and right.

        Each frame is one complex transform of L + iR: its bins give the left, right and mid
        spectra at once. Besides the whole-file sums it keeps six band sums per frame, so the
        per-section figures can be formed once the true length of the stream is known (a
        decoder's length may be an estimate).

        Threading: used by one thread. */
    class SpectrumAccum
    {
    public:
        static constexpr int hopSize = SpectrumBands::fftSize / 2;

        /** expectedSamples only sizes the frame list up front. */
        SpectrumAccum (double sampleRate, std::int64_t expectedSamples);

        /** Pushes n frames of the two channels (the same pointer twice for a mono file). A frame
            is taken when 8192 samples have been pushed and every 4096 samples after that. */
        void pushBlock (const float* left, const float* right, int n);

        std::int64_t getFrameCount() const noexcept { return (std::int64_t) frames.size(); }

        /** Spectral figures of the whole stream; only meaningful when a frame was taken. */
        SpectrumBands::Figures computeFigures() const;

        /** Pearson correlation of left and right within each broad band, from the cross spectrum
            of the same frames: Re(sum L·conj R) / sqrt(sum |L|² · sum |R|²) over the band's bins
            and all frames. Windowed transforms of band-limited zero-mean signals make this the
            correlation coefficient of the band-passed channels (Parseval). A band with no bins, or
            whose power in either channel is at most -100 dB relative to the louder channel's
            20 Hz - 20 kHz power, reads 1.0 like a silent one. */
        std::array<float, SpectrumBands::numBroadBands> computeBandCorrelations() const;

        /** Broad-band levels of one time section. */
        struct SectionBands
        {
            bool valid = false;
            std::array<float, SpectrumBands::numBroadBands> levels {};
        };

        /** A frame belongs to section (samples pushed when it was taken) / samplesPerSection,
            clamped to the last; a section without frames is invalid. */
        std::vector<SectionBands> finishSections (int numSections, std::int64_t samplesPerSection) const;

    private:
        struct FrameBands
        {
            std::int64_t endSample = 0;
            std::array<double, SpectrumBands::numBroadBands> bands {};
            double broadband = 0.0;
        };

        void takeFrame();

        double sampleRate;
        SpectrumTransform transform;
        std::array<SpectrumBands::BinRange, SpectrumBands::numBroadBands> bandRanges;
        SpectrumBands::BinRange broadband;

        std::vector<float> window, ringL, ringR;
        std::vector<double> framePower, totalMid, totalCross, totalLeft, totalRight;
        std::vector<FrameBands> frames;

        int writeIndex = 0;
        std::int64_t pushed = 0;
        std::int64_t nextFrameAt = SpectrumBands::fftSize;
    };
}
