#include "SampleMixSynth.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beatSeconds = 0.5;
    constexpr double barSeconds = 2.0;
    // How hard the loudest moment drives the soft clipper (tanh of this at the peak).
    constexpr double saturationDrive = 2.0;

    enum Part { pad, hat, kick, bass, clap, lead, partCount };

    // Linear gain of each part in the intro, verse, drop and outro.
    constexpr std::array<std::array<double, partCount>, 4> sectionGains { {
        //  pad   hat   kick  bass  clap  lead
        { 0.12, 0.04, 0.00, 0.00, 0.00, 0.00 },
        { 0.12, 0.05, 0.22, 0.08, 0.00, 0.00 },
        { 0.22, 0.10, 0.80, 0.28, 0.30, 0.09 },
        { 0.14, 0.06, 0.00, 0.00, 0.00, 0.00 },
    } };

    // Where each part sits between left (0) and right (1).
    constexpr std::array<double, partCount> pans { 0.5, 0.75, 0.5, 0.5, 0.3, 0.25 };

    struct Chord
    {
        int bassNote;
        std::array<int, 3> notes;
    };

    // A minor, F, C, G as MIDI notes.
    constexpr std::array<Chord, 4> progression { { { 33, { 57, 60, 64 } },
                                                   { 29, { 53, 57, 60 } },
                                                   { 36, { 55, 60, 64 } },
                                                   { 31, { 55, 59, 62 } } } };

    double midiHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

    int sectionAt (double t) { return t < 6.0 ? 0 : t < 12.0 ? 1 : t < 24.0 ? 2 : 3; }

    /** xorshift32 with a fixed seed: the same noise on every machine and every run. */
    class Noise
    {
    public:
        double next()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (double) state / 2147483647.5 - 1.0;
        }

    private:
        std::uint32_t state = 0x2545f491u;
    };

    /** A Chamberlin state-variable band-pass. */
    class BandPass
    {
    public:
        BandPass (double centreHz, double damping) : f (2.0 * std::sin (juce::MathConstants<double>::pi * centreHz / SampleMixSynth::sampleRate)), q (damping) {}

        double process (double x)
        {
            low += f * band;
            const double high = x - low - q * band;
            band += f * high;
            return band;
        }

    private:
        double f, q, low = 0.0, band = 0.0;
    };

    double kickAt (double s)
    {
        if (s >= 0.45)
            return 0.0;
        // The pitch falls from about 155 Hz to 45 Hz; the phase is the integral of that sweep.
        const double phase = twoPi * (45.0 * s + (110.0 / 28.0) * (1.0 - std::exp (-28.0 * s)));
        return std::sin (phase) * std::exp (-7.0 * s) * std::min (1.0, s / 0.002);
    }

    double bassAt (double hz, double s)
    {
        double saw = 0.0;
        for (int k = 1; k <= 8; ++k)
            saw += std::sin (twoPi * k * hz * s) / k;
        const double gate = s < 0.22 ? 1.0 : std::max (0.0, 1.0 - (s - 0.22) / 0.03);
        return 0.6 * saw * std::min (1.0, s / 0.004) * std::exp (-5.0 * s) * gate;
    }

    /** Two detuned layers of the bar's chord, one leaning left and one right. */
    std::pair<double, double> padAt (const Chord& chord, double t, double sinceBar)
    {
        const double envelope = std::min (1.0, sinceBar / 0.3) * std::min (1.0, (barSeconds - sinceBar) / 0.2);
        double left = 0.0, right = 0.0;
        for (int note : chord.notes)
        {
            const double hz = midiHz (note + 12);
            left += std::sin (twoPi * hz * 0.9977 * t) + 0.3 * std::sin (twoPi * 2.0 * hz * 0.9977 * t);
            right += std::sin (twoPi * hz * 1.0023 * t) + 0.3 * std::sin (twoPi * 2.0 * hz * 1.0023 * t);
        }
        return { envelope * (0.8 * left + 0.2 * right) / 3.0, envelope * (0.2 * left + 0.8 * right) / 3.0 };
    }

    double leadAt (double hz, double s)
    {
        const double phase = twoPi * hz * s;
        const double square = std::sin (phase) + std::sin (3.0 * phase) / 3.0 + std::sin (5.0 * phase) / 5.0;
        return square * std::min (1.0, s / 0.003) * std::exp (-10.0 * s);
    }

    /** Seconds since the latest hit of a grid of the given step. */
    double sinceGrid (double t, double step) { return t - std::floor (t / step) * step; }
}

juce::AudioBuffer<float> SampleMixSynth::render()
{
    const int frames = (int) std::lround (lengthSeconds * sampleRate);
    std::vector<double> left ((size_t) frames), right ((size_t) frames), leadDry ((size_t) frames, 0.0);

    Noise noise;
    double previousNoise = 0.0, previousDifference = 0.0;
    BandPass clapBand (1200.0, 0.9);
    std::array<double, partCount> gains {};
    // Gains glide over about 20 ms so that section changes do not click.
    const double glide = 1.0 - std::exp (-1.0 / (0.02 * sampleRate));
    const int echoFrames = (int) std::lround (0.375 * sampleRate);

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        const int section = sectionAt (t);
        const double fade = section == 3 ? std::max (0.0, 1.0 - (t - 24.0) / 12.0) : 1.0;
        for (int p = 0; p < partCount; ++p)
            gains[(size_t) p] += (sectionGains[(size_t) section][(size_t) p] * fade - gains[(size_t) p]) * glide;

        const int bar = (int) std::floor (t / barSeconds);
        const auto& chord = progression[(size_t) (bar % (int) progression.size())];
        const double sinceBar = t - bar * barSeconds;

        std::array<double, partCount> mono {};
        mono[kick] = kickAt (sinceGrid (t, beatSeconds));

        const double sinceEighth = sinceGrid (t, beatSeconds / 2.0);
        mono[bass] = bassAt (midiHz (chord.bassNote), sinceEighth);

        // Hats: high-passed noise, eighths (sixteenths in the drop), the off-beats louder.
        const double hatStep = section == 2 ? beatSeconds / 4.0 : beatSeconds / 2.0;
        const double white = noise.next();
        const double difference = white - previousNoise;
        const double highPassed = difference - previousDifference;
        previousNoise = white;
        previousDifference = difference;
        const int hatIndex = (int) std::floor (t / hatStep);
        mono[hat] = 0.3 * highPassed * std::exp (-70.0 * sinceGrid (t, hatStep)) * (hatIndex % 2 == 1 ? 1.0 : 0.6);

        // Clap on beats 2 and 4: three quick bursts and a tail of band-passed noise.
        const double sinceBeat = sinceGrid (t, beatSeconds);
        const bool clapBeat = ((int) std::floor (t / beatSeconds)) % 2 == 1;
        const double burst = sinceBeat < 0.03 ? std::exp (-300.0 * std::fmod (sinceBeat, 0.01)) : 0.0;
        mono[clap] = clapBeat ? 3.0 * clapBand.process (white) * std::max (burst, std::exp (-15.0 * sinceBeat)) : clapBand.process (0.0);

        // Lead: the chord an octave up as a sixteenth-note arpeggio, up and back.
        const double sixteenth = beatSeconds / 4.0;
        const int step = (int) std::floor (t / sixteenth) % 4;
        const int leadNote = chord.notes[(size_t) (step == 3 ? 1 : step)] + 12;
        mono[lead] = leadAt (midiHz (leadNote), sinceGrid (t, sixteenth));

        auto [padLeft, padRight] = padAt (chord, t, sinceBar);
        double l = gains[pad] * padLeft, r = gains[pad] * padRight;
        for (int p = hat; p < partCount; ++p)
        {
            const double angle = pans[(size_t) p] * juce::MathConstants<double>::halfPi;
            const double signal = gains[(size_t) p] * mono[(size_t) p];
            l += std::cos (angle) * signal;
            r += std::sin (angle) * signal;
        }

        // The lead answers itself from the right a dotted eighth later.
        leadDry[(size_t) i] = gains[lead] * mono[lead];
        if (i >= echoFrames)
            r += 0.45 * leadDry[(size_t) (i - echoFrames)];

        left[(size_t) i] = l;
        right[(size_t) i] = r;
    }

    // A soft clipper on the sum rounds off the kick's peaks the way a mastering limiter would, so
    // the loud part sits near today's release levels without clipping.
    auto peakOf = [frames] (const std::vector<double>& l, const std::vector<double>& r)
    {
        double peak = 0.0;
        for (int i = 0; i < frames; ++i)
            peak = std::max ({ peak, std::abs (l[(size_t) i]), std::abs (r[(size_t) i]) });
        return peak;
    };
    const double rawPeak = peakOf (left, right);
    const double drive = rawPeak > 0.0 ? saturationDrive / rawPeak : 1.0;
    for (auto* channel : { &left, &right })
        for (auto& x : *channel)
            x = std::tanh (drive * x);

    const double peak = peakOf (left, right);
    const double scale = peak > 0.0 ? juce::Decibels::decibelsToGain (peakDb) / peak : 1.0;

    juce::AudioBuffer<float> out (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        out.setSample (0, i, (float) (left[(size_t) i] * scale));
        out.setSample (1, i, (float) (right[(size_t) i] * scale));
    }
    return out;
}
