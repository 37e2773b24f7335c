/*
 * Reads a file in one forward pass and turns it into the AudioMeasurements record. processBlock
 * feeds every frame to a templated per-sample loop that updates whole-file level and stereo sums
 * and the current 100 ms block, and to the spectrum and true-peak accumulators; each completed
 * block is handed to closeBlock, which passes its K-weighted mean squares to the loudness
 * accumulator and records its mid-signal crest. finish must come after the last processBlock: it
 * flushes the peak detectors and then derives levels, loudness, spectrum and section figures from
 * the accumulated state.
 */
#include "analysis/MeasurementPass.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tonehaven
{
namespace
{
    // Any sample whose absolute value reaches 0.99 counts as clipped.
    constexpr double clipThreshold = 0.99;
    constexpr double levelFloor = 1.0e-12;
    constexpr double crestFloor = 1.0e-4;  // blocks at or below -80 dBFS carry no crest
    constexpr double effectivelyMonoDiff = 1.0e-4;
    // Reported mid/side ratio when there is no side signal at all.
    constexpr float monoMidSideRatioDb = 80.0f;
    constexpr int minSections = 3;
    constexpr int maxSections = 8;
    constexpr double sectionSeconds = 18.0;
    constexpr double minSectionedSeconds = 12.0;

    constexpr double minusInf = -std::numeric_limits<double>::infinity();

    double amplitudeDb (double linear) noexcept
    {
        return linear > levelFloor ? 20.0 * std::log10 (linear) : minusInf;
    }

    // Returns 0 when either side is infinite, so silent channels never produce inf or NaN
    // differences.
    float finiteDifference (double a, double b) noexcept
    {
        return std::isfinite (a) && std::isfinite (b) ? (float) (a - b) : 0.0f;
    }

    /** Copies the six broad-band values into their fields, sub to air. */
    void spread (const std::array<float, SpectrumBands::numBroadBands>& values,
                 const std::array<float*, SpectrumBands::numBroadBands>& fields) noexcept
    {
        for (size_t i = 0; i < values.size(); ++i)
            *fields[i] = values[i];
    }

    // Files under 12 s get one section (and later none); longer files get round(duration / 18)
    // sections between 3 and 8. For 30 s, round(1.67) = 2 is raised to 3; for 100 s, round(5.56) =
    // 6.
    int sectionCount (double durationSec) noexcept
    {
        if (durationSec < minSectionedSeconds)
            return 1;
        auto n = std::min ((int) std::round (durationSec / sectionSeconds), maxSections);
        return n < 4 ? minSections : n;
    }
}

// blockLength is 100 ms in frames (4410 at 44.1 kHz), at least 1; the loudness accumulator is
// built with the same length so its section mapping matches.
MeasurementPass::MeasurementPass (double rate, bool monoFile, std::int64_t expectedFrames, int maxBlockSize)
    : sampleRate (rate),
      mono (monoFile),
      blockLength (std::max (1, (int) std::round (0.1 * rate))),
      kLeft (rate),
      kRight (rate),
      loudness (blockLength),
      peakLeft (maxBlockSize),
      peakRight (maxBlockSize),
      spectrum (rate, expectedFrames)
{
}

void MeasurementPass::processBlock (const float* l, const float* r, int n)
{
    if (n <= 0)
        return;

    // For mono the left pointer is passed twice and the template skips the second filter, so the
    // K-weighted right sum equals the left one.
    if (mono)
        accumulate<true> (l, l, n);
    else
        accumulate<false> (l, r, n);

    spectrum.pushBlock (l, mono ? l : r, n);
    peakLeft.processBlock (l, n);
    if (! mono)
        peakRight.processBlock (r, n);

    // frames counts every frame, including those in a block not yet closed.
    frames += n;
}

template <bool monoFile>
void MeasurementPass::accumulate (const float* leftIn, const float* rightIn, int n)
{
    // Work on local copies: the compiler cannot tell that the sample pointers do not alias our
    // members, and would otherwise store every sum back to memory on each sample.
    auto kl = kLeft, kr = kRight;
    auto s = sums;
    auto b = block;

    // The outer loop splits the input at block boundaries: with blockLength 4410, b.count 4000 and
    // n = 1024, the first pass handles 410 frames and closes the block, the second starts a new
    // block with the remaining 614.
    for (int start = 0; start < n;)
    {
        // up to the end of the current 100 ms block
        const int end = std::min (n, start + (blockLength - b.count));

        for (int i = start; i < end; ++i)
        {
            const double l = leftIn[i];
            const double r = monoFile ? l : (double) rightIn[i];

            const double yl = kl.process (l);
            const double yr = monoFile ? yl : kr.process (r);
            b.kSumL += yl * yl;
            b.kSumR += yr * yr;

            // Mid and side are halves of the sum and difference; for a mono file side is always 0.
            const double mid = (l + r) / 2.0;
            const double side = (l - r) / 2.0;
            b.midSum2 += mid * mid;
            b.midPeak = std::max (b.midPeak, std::abs (mid));

            const double absL = std::abs (l), absR = std::abs (r);
            s.left.sumSquares += l * l;
            s.right.sumSquares += r * r;
            s.left.sum += l;
            s.right.sum += r;
            s.sumLR += l * r;
            s.sumSide2 += side * side;
            s.sumMid2 += mid * mid;
            s.sumAbsDiff += std::abs (l - r);
            s.left.maxAbs = std::max (s.left.maxAbs, absL);
            s.right.maxAbs = std::max (s.right.maxAbs, absR);
            // Clip counts are int and grow by at most one per sample per channel.
            s.left.clipped += absL >= clipThreshold ? 1 : 0;
            s.right.clipped += absR >= clipThreshold ? 1 : 0;
        }

        b.count += end - start;
        start = end;
        // Only complete blocks reach closeBlock; frames after the last full block never enter the
        // loudness or crest figures.
        if (b.count == blockLength)
        {
            closeBlock (b);
            b = {};
        }
    }

    // Writing the copies back is what carries filter state, sums and the partial block into the
    // next processBlock call.
    kLeft = kl;
    kRight = kr;
    sums = s;
    block = b;
}

void MeasurementPass::closeBlock (const BlockState& b)
{
    loudness.addBlock (b.kSumL / blockLength, b.kSumR / blockLength);

    // Crest is measured on the mid signal per block; blocks whose RMS or peak is at or below 1e-4
    // are skipped so near-silence cannot give extreme ratios.
    const double rms = std::sqrt (b.midSum2 / blockLength);
    if (rms > crestFloor && b.midPeak > crestFloor)
    {
        crestDbSum += 20.0 * std::log10 (b.midPeak / rms);
        ++crestBlocks;
    }
}

void MeasurementPass::finish (AudioMeasurements& m)
{
    // Flushing first matters because finishLevels and finishLoudness read the true peaks.
    peakLeft.flush();
    if (! mono)
        peakRight.flush();

    finishLevels (m);
    finishLoudness (m);
    finishSpectrum (m);
    finishSections (m);
}

void MeasurementPass::finishLevels (AudioMeasurements& m) const
{
    // Dividing by at least 1 keeps every mean finite when no frames were processed.
    const double count = (double) std::max<std::int64_t> (1, frames);
    const auto& left = sums.left;
    const auto& right = sums.right;

    struct Levels { double peak, rmsLinear, rms; };
    auto levelsOf = [count] (const ChannelSums& c)
    {
        const double rmsLinear = std::sqrt (std::max (c.sumSquares / count, 0.0));
        return Levels { amplitudeDb (c.maxAbs), rmsLinear, amplitudeDb (rmsLinear) };
    };
    const auto l = levelsOf (left);
    const auto r = levelsOf (right);

    m.samplePeakDbL = (float) l.peak;
    m.samplePeakDbR = (float) r.peak;
    m.rmsDbL = (float) l.rms;
    m.rmsDbR = (float) r.rms;
    m.crestDbL = finiteDifference (l.peak, l.rms);
    m.crestDbR = finiteDifference (r.peak, r.rms);
    m.dcOffsetL = (float) (left.sum / count);
    m.dcOffsetR = (float) (right.sum / count);
    m.clippedSamplesL = left.clipped;
    m.clippedSamplesR = right.clipped;

    // a mono file's right channel is its left, true peak included
    const double truePeakL = peakLeft.getTruePeakDb();
    const double truePeakR = mono ? truePeakL : peakRight.getTruePeakDb();
    m.truePeakDbL = (float) truePeakL;
    m.truePeakDbR = (float) truePeakR;

    m.avgShortTermCrestDb = crestBlocks > 0 ? (float) (crestDbSum / crestBlocks) : 0.0f;

    if (mono)
    {
        m.isMono = true;
        m.lrCorrelation = 1.0f;
        m.midSideRatioDb = monoMidSideRatioDb;
        m.monoSumLossDb = 0.0f;
        m.lrBalanceDb = 0.0f;
        return;
    }

    // A stereo file counts as mono when the mean absolute L minus R difference is below 1e-4, but
    // its stereo figures are still computed below.
    m.isMono = sums.sumAbsDiff / count < effectivelyMonoDiff;

    const double meanL = left.sum / count, meanR = right.sum / count;
    // Variance as mean of squares minus squared mean; the correlation is then Pearson's
    // coefficient, and 1 is reported when either channel is effectively constant.
    const double varL = left.sumSquares / count - meanL * meanL;
    const double varR = right.sumSquares / count - meanR * meanR;
    m.lrCorrelation = (varL > 1.0e-20 && varR > 1.0e-20)
                          ? (float) ((sums.sumLR / count - meanL * meanR) / std::sqrt (varL * varR))
                          : 1.0f;

    const double rmsMid = std::sqrt (std::max (sums.sumMid2 / count, 0.0));
    const double rmsSide = std::sqrt (std::max (sums.sumSide2 / count, 0.0));
    if (rmsMid > levelFloor && rmsSide > levelFloor)
        m.midSideRatioDb = (float) (20.0 * std::log10 (rmsMid / rmsSide));
    else
        m.midSideRatioDb = rmsMid > levelFloor ? monoMidSideRatioDb : 0.0f;

    const double meanRms = (l.rmsLinear + r.rmsLinear) / 2.0;
    // Positive when summing to mono loses level: identical channels give rmsMid equal to meanRms
    // and 0 dB, while partly cancelling channels shrink rmsMid and raise the figure.
    m.monoSumLossDb = (rmsMid > levelFloor && meanRms > levelFloor) ? (float) (20.0 * std::log10 (meanRms / rmsMid))
                                                                    : 0.0f;
    // Positive when the right channel is louder than the left.
    m.lrBalanceDb = (l.rmsLinear > levelFloor && r.rmsLinear > levelFloor)
                        ? (float) (20.0 * std::log10 (r.rmsLinear / l.rmsLinear))
                        : 0.0f;
}

void MeasurementPass::finishLoudness (AudioMeasurements& m) const
{
    const double integrated = loudness.integrated();
    m.integratedLufs = (float) integrated;
    m.shortTermMaxLufs = (float) loudness.shortTermMax();
    m.momentaryMaxLufs = (float) loudness.momentaryMax();
    m.loudnessRangeLu = (float) loudness.loudnessRange();

    // The larger of the two channels' true peaks is used; for mono only the left detector is read.
    const double truePeak = std::max (peakLeft.getTruePeakDb(), mono ? minusInf : peakRight.getTruePeakDb());
    // Peak-to-loudness ratio; 0 when either value is infinite, such as for silence.
    m.plrDb = finiteDifference (truePeak, integrated);
}

void MeasurementPass::finishSpectrum (AudioMeasurements& m) const
{
    // A spectrum with no frames leaves every spectral field untouched.
    if (spectrum.getFrameCount() == 0)
        return;

    const auto f = spectrum.computeFigures();
    spread (f.broad, { &m.bandSubDb, &m.bandBassDb, &m.bandLowMidDb, &m.bandMidDb, &m.bandHighMidDb, &m.bandAirDb });
    m.spectralCentroidHz = f.centroidHz;
    std::copy (f.fine.begin(), f.fine.end(), m.fineBandDb.begin());
    m.harshnessDb = f.harshnessDb;
    m.sibilanceDb = f.sibilanceDb;
    m.presenceResonanceDb = f.presenceResonanceDb;

    // Band correlations are only filled for stereo files.
    if (mono)
        return;

    spread (spectrum.computeBandCorrelations(),
            { &m.corSub, &m.corBass, &m.corLowMid, &m.corMid, &m.corHighMid, &m.corAir });
}

void MeasurementPass::finishSections (AudioMeasurements& m) const
{
    const double duration = sampleRate > 0.0 ? (double) frames / sampleRate : 0.0;
    const int n = sectionCount (duration);
    // Files under 12 s produce no section list at all.
    if (n < 2)
        return;

    // Integer division leaves up to n - 1 frames over; 60 s at 48 kHz with n = 3 gives 960000
    // frames, 20 s per section.
    const auto samplesPerSection = std::max<std::int64_t> (1, frames / n);
    const auto lufs = loudness.computeSectionLufs (n, samplesPerSection);
    const auto bands = spectrum.finishSections (n, samplesPerSection);

    m.sections.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        auto& s = m.sections[(size_t) i];
        s.startSec = (double) ((std::int64_t) i * samplesPerSection) / sampleRate;
        // The last section ends at the full duration so it also covers the frames left over by the
        // division.
        s.endSec = i == n - 1 ? duration : (double) ((std::int64_t) (i + 1) * samplesPerSection) / sampleRate;
        s.lufs = (float) lufs[(size_t) i];

        const auto& b = bands[(size_t) i];
        // Band levels are copied only for sections the spectrum marks valid; others keep their
        // default values.
        if (b.valid)
            spread (b.levels, { &s.subDb, &s.bassDb, &s.lowMidDb, &s.midDb, &s.highMidDb, &s.airDb });
    }
}
}
