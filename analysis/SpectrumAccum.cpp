/*
 * Keeps the last fftSize samples of each channel in two rings. Every hopSize samples once they are
 * full, it windows them and runs one complex transform of left plus i times right. From each
 * transform it separates the left and right bins and adds the mid, cross and per-channel powers
 * into whole-stream totals. It also stores that frame's broad-band and broadband sums of mid
 * power. computeFigures averages the mid totals over frames, computeBandCorrelations forms
 * correlations from the totals, and finishSections groups the stored frame sums by the sample
 * count at which each frame was taken.
 */
#include "analysis/SpectrumAccum.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace Tonehaven
{
using namespace SpectrumBands;

namespace
{
    // Masking works as modulo only because fftSize is a power of two.
    constexpr int ringMask = fftSize - 1;
    // An absolute floor for the empty-band test when the louder channel's power times 1e-10 is
    // tinier still.
    constexpr double silentPower = 1.0e-30;
    // -100 dB: below this a band holds only the transform's rounding noise, whose correlation
    // says nothing about the stereo image.
    constexpr double emptyBandRatio = 1.0e-10;
}

SpectrumAccum::SpectrumAccum (double rate, std::int64_t expectedSamples)
    : sampleRate (rate),
      bandRanges (broadBandRanges (rate)),
      broadband (broadbandRange (rate)),
      window ((size_t) fftSize),
      ringL ((size_t) fftSize, 0.0f),
      ringR ((size_t) fftSize, 0.0f),
      framePower ((size_t) numBins, 0.0),
      totalMid ((size_t) numBins, 0.0),
      totalCross ((size_t) numBins, 0.0),
      totalLeft ((size_t) numBins, 0.0),
      totalRight ((size_t) numBins, 0.0)
{
    const float twoPi = 2.0f * juce::MathConstants<float>::pi;
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (twoPi * (float) i / (float) (fftSize - 1)));

    // For 441000 expected samples this reserves 441000 / 4096 + 2 = 109 entries.
    frames.reserve ((size_t) std::max<std::int64_t> (0, expectedSamples / hopSize) + 2);
}

void SpectrumAccum::pushBlock (const float* left, const float* right, int n)
{
    while (n > 0)
    {
        // Each copy stops at the end of the input, at the next frame point or at the ring's end.
        // For example, writeIndex 8000, 300 samples to the frame and n 1000 copy 192, then wrap to
        // 0.
        const int count = (int) std::min<std::int64_t> ({ (std::int64_t) n,
                                                          nextFrameAt - pushed,
                                                          (std::int64_t) (fftSize - writeIndex) });
        std::copy (left, left + count, ringL.begin() + writeIndex);
        std::copy (right, right + count, ringR.begin() + writeIndex);
        left += count;
        right += count;
        n -= count;
        writeIndex = (writeIndex + count) & ringMask;
        pushed += count;

        // The first frame comes at 8192 pushed samples, then one every 4096.
        if (pushed == nextFrameAt)
        {
            takeFrame();
            nextFrameAt += hopSize;
        }
    }
}

void SpectrumAccum::takeFrame()
{
    // the ring is full: its oldest sample sits at the write index
    auto* in = transform.input();
    // With writeIndex 4096, ring slots 4096..8191 are the oldest and become transform inputs
    // 0..4095; slots 0..4095 follow.
    const int firstPart = fftSize - writeIndex;
    auto windowed = [this, in] (int from, int to, int ringOffset)
    {
        for (int i = from; i < to; ++i)
        {
            const float w = window[(size_t) i];
            in[i] = { w * ringL[(size_t) (i + ringOffset)], w * ringR[(size_t) (i + ringOffset)] };
        }
    };
    windowed (0, firstPart, writeIndex);
    // An offset of writeIndex - fftSize maps input i to ring slot i - firstPart.
    windowed (firstPart, fftSize, writeIndex - fftSize);

    transform.perform();
    const auto* out = transform.output();

    // Z = FFT(L + iR): L[k] = (Z[k] + conj Z[N-k]) / 2, R[k] = -i (Z[k] - conj Z[N-k]) / 2
    for (int k = 0; k < numBins; ++k)
    {
        const auto a = out[k];
        // Bin k pairs with bin fftSize - k; for k = 0 the mask makes DC pair with itself.
        const auto z = out[(fftSize - k) & ringMask];
        const float br = z.real(), bi = -z.imag();

        const float lRe = 0.5f * (a.real() + br), lIm = 0.5f * (a.imag() + bi);
        // With b = conj Z[N-k], R = -i(a - b)/2 expands to real part (a.imag - b.imag)/2 and
        // imaginary part (b.real - a.real)/2.
        const float rRe = 0.5f * (a.imag() - bi), rIm = 0.5f * (br - a.real());
        // The transform is linear, so the mid bin is the mean of the left and right bins.
        const float mRe = 0.5f * (lRe + rRe), mIm = 0.5f * (lIm + rIm);

        const double mid = (double) mRe * mRe + (double) mIm * mIm;
        // framePower holds only the current frame, for the per-frame band sums below.
        framePower[(size_t) k] = mid;
        totalMid[(size_t) k] += mid;
        // Re(L conj R) = lRe·rRe + lIm·rIm.
        totalCross[(size_t) k] += (double) lRe * rRe + (double) lIm * rIm;
        totalLeft[(size_t) k] += (double) lRe * lRe + (double) lIm * lIm;
        totalRight[(size_t) k] += (double) rRe * rRe + (double) rIm * rIm;
    }

    FrameBands f;
    // finishSections places the frame by this count.
    f.endSample = pushed;
    for (size_t b = 0; b < bandRanges.size(); ++b)
        f.bands[b] = sum (framePower.data(), bandRanges[b]);
    f.broadband = sum (framePower.data(), broadband);
    frames.push_back (f);
}

Figures SpectrumAccum::computeFigures() const
{
    // With no frames every total is 0, and the floor of 1 keeps the average 0 instead of dividing
    // by zero.
    const double frameCount = (double) std::max<size_t> (1, frames.size());
    std::vector<double> average (totalMid.size());
    for (size_t k = 0; k < average.size(); ++k)
        average[k] = totalMid[k] / frameCount;
    return SpectrumBands::computeFigures (average.data(), sampleRate);
}

std::array<float, numBroadBands> SpectrumAccum::computeBandCorrelations() const
{
    std::array<float, numBroadBands> result {};
    const double louder = std::max (sum (totalLeft.data(), broadband), sum (totalRight.data(), broadband));
    // For a louder power of 1e4 the empty threshold is 1e-6.
    const double emptyBelow = std::max (silentPower, louder * emptyBandRatio);
    for (size_t b = 0; b < bandRanges.size(); ++b)
    {
        const double l = sum (totalLeft.data(), bandRanges[b]);
        const double r = sum (totalRight.data(), bandRanges[b]);
        // A band with no bins sums to 0 and also lands here.
        if (l <= emptyBelow || r <= emptyBelow)
        {
            result[b] = 1.0f;
            continue;
        }
        const double c = sum (totalCross.data(), bandRanges[b]) / std::sqrt (l * r);
        // Clamping keeps rounding from pushing the ratio past ±1.
        result[b] = (float) std::clamp (c, -1.0, 1.0);
    }
    return result;
}

std::vector<SpectrumAccum::SectionBands> SpectrumAccum::finishSections (int numSections,
                                                                       std::int64_t samplesPerSection) const
{
    struct Sums
    {
        std::array<double, numBroadBands> bands {};
        double broadband = 0.0;
        int frames = 0;
    };

    // A non-positive section count returns no sections.
    std::vector<Sums> sums ((size_t) std::max (0, numSections));
    if (sums.empty())
        return {};

    for (auto& f : frames)
    {
        // With 100000 samples per section, a frame taken at 212992 goes to section 2. Frames past
        // the estimated length fall into the last section, and a non-positive section size counts
        // as 1.
        auto index = std::clamp<std::int64_t> (f.endSample / std::max<std::int64_t> (1, samplesPerSection),
                                               0, numSections - 1);
        auto& s = sums[(size_t) index];
        for (size_t b = 0; b < s.bands.size(); ++b)
            s.bands[b] += f.bands[b];
        s.broadband += f.broadband;
        ++s.frames;
    }

    std::vector<SectionBands> result (sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
    {
        // Sections without frames stay invalid, with zero levels.
        if (sums[i].frames == 0)
            continue;
        std::array<double, numBroadBands> mean {};
        for (size_t b = 0; b < mean.size(); ++b)
            mean[b] = sums[i].bands[b] / sums[i].frames;
        result[i].valid = true;
        // Mean band power is compared with mean broadband power, giving levels relative to the
        // section's own total.
        result[i].levels = broadBandLevels (mean.data(), sums[i].broadband / sums[i].frames, sampleRate);
    }
    return result;
}
}
