/*
 * Synthesises 8-second stereo mixes at 44.1 kHz for three kinds of material, plants at most one
 * fault in each, brings the result to a loudness target and writes it as a float WAV file. render
 * builds instruments from oscillators, seeded noise, Karplus-Strong strings and biquad filters,
 * then pans them into two channels. writeMix applies tonal and phase faults before levelling; it
 * then measures loudness with the real analyser, scales and limits in two rounds, and only then
 * applies the level, polarity, DC and clipping faults to the finished master. Fixed seeds make
 * every file the same on each run.
 */
#include "advisor/PlantedMixes.h"

#include "analysis/AudioAnalyzer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace advisortest
{
namespace
{
    constexpr double rate = 44100.0;
    constexpr double seconds = 8.0;
    // 8 s at 44.1 kHz gives 352800 frames per channel, the length of every signal below.
    constexpr int frames = (int) (rate * seconds);
    constexpr double pi = 3.14159265358979323846;
    constexpr double twoPi = 2.0 * pi;

    using Signal = std::vector<double>;
    struct Stereo
    {
        // Both sides start silent, and parts are added into them sample by sample.
        Signal l = Signal ((size_t) frames, 0.0), r = Signal ((size_t) frames, 0.0);
    };

    /** White noise in [-1, 1] from a fixed seed: the same on every run. */
    class Noise
    {
    public:
        // juce::Random is seeded with a constant, so each seed gives the same noise on every run.
        explicit Noise (std::uint32_t seed) : random ((juce::int64) seed) {}
        // nextDouble lies in [0, 1), and doubling it then subtracting 1 maps it to [-1, 1).
        double next() { return 2.0 * random.nextDouble() - 1.0; }

    private:
        juce::Random random;
    };

    /** An RBJ cookbook biquad in transposed direct form II. */
    class Biquad
    {
    public:
        enum class Type { lowPass, highPass, bandPass, peak };

        // w is the frequency as radians per sample, and alpha sets the bandwidth from q. a is the
        // square root of the linear peak gain: 10 dB gives 10^(10/40) ≈ 1.78.
        Biquad (Type type, double hz, double q, double gainDb = 0.0)
        {
            const double w = twoPi * hz / rate, cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
            const double a = std::pow (10.0, gainDb / 40.0);
            double a0 = 1.0;
            switch (type)
            {
                case Type::lowPass:  b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = b0; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
                case Type::highPass: b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = b0; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
                case Type::bandPass: b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
                case Type::peak:     b0 = 1 + alpha * a; b1 = -2 * cw; b2 = 1 - alpha * a; a0 = 1 + alpha / a; a1 = -2 * cw; a2 = 1 - alpha / a; break;
            }
            // Dividing by a0 normalises the coefficients, so process needs no a0 term.
            b0 /= a0; b1 /= a0; b2 /= a0; a1 /= a0; a2 /= a0;
        }

        double process (double x)
        {
            // z1 and z2 carry state between samples, so one object must filter one continuous
            // signal. Reusing it for a second channel would mix their histories.
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }

        void run (Signal& s)
        {
            for (auto& x : s)
                x = process (x);
        }

    private:
        // The state starts at zero, so each new filter begins from silence.
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    };

    // Equal temperament from A4: note 69 is 440 Hz and note 33 is 55 Hz.
    double midiHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

    /** Adds a mono part at a pan position (0 left, 1 right, equal power). */
    void addPanned (Stereo& mix, const Signal& part, double gain, double pan)
    {
        // At pan 0.5 both gains are cos(π/4) ≈ 0.707 times gain, so a centred part keeps its
        // power; at 0 only the left side receives it. A part must be no longer than the mix.
        const double gl = std::cos (pan * pi / 2) * gain, gr = std::sin (pan * pi / 2) * gain;
        for (size_t i = 0; i < part.size(); ++i)
        {
            mix.l[i] += gl * part[i];
            mix.r[i] += gr * part[i];
        }
    }

    // Time since the last multiple of step: since(1.3, 0.5) is 0.3.
    double since (double t, double step) { return t - std::floor (t / step) * step; }

    //==============================================================================
    // Instruments.

    Signal kick (double beat)
    {
        Signal s ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            const double t = since (i / rate, beat);
            // The phase integrates a frequency of 40 + 110·e^(-30t) Hz, so each hit sweeps from
            // 150 Hz down towards 40 Hz. The level decays by e^(-6t) and ramps in over the first 2
            // ms.
            const double phase = twoPi * (40.0 * t + (110.0 / 30.0) * (1.0 - std::exp (-30.0 * t)));
            s[(size_t) i] = std::sin (phase) * std::exp (-6.0 * t) * std::min (1.0, t / 0.002);
        }
        return s;
    }

    /** Noise hits every step seconds (offset by start), shaped by a filter and a decay. */
    Signal noiseHits (std::uint32_t seed, Biquad filter, double step, double start, double decay, bool everyOther)
    {
        Noise noise (seed);
        Signal s ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate - start;
            // The filter runs on every sample, silent ones included, so its state and the noise
            // sequence never pause between hits.
            const double n = filter.process (noise.next());
            // Nothing sounds before start, and with everyOther the odd-numbered steps stay silent.
            // With step 0.5 and start 0.5, hits begin at 0.5, 1.5 and 2.5 s.
            if (t < 0.0 || (everyOther && ((int) std::floor (t / step)) % 2 == 1))
                continue;
            s[(size_t) i] = n * std::exp (-decay * since (t, step));
        }
        return s;
    }

    /** Closed hats: noise between 7 and 12 kHz, like cymbals whose top rolls off. */
    Signal hats (std::uint32_t seed, double step, double decay)
    {
        auto s = noiseHits (seed, Biquad (Biquad::Type::highPass, 7000.0, 0.7), step, 0.0, decay, false);
        // The 7 kHz high-pass runs inside noiseHits, while this 12 kHz low-pass is applied to the
        // finished hits.
        Biquad (Biquad::Type::lowPass, 12000.0, 0.7).run (s);
        return s;
    }

    /** A band-limited sawtooth note sequence: one note per step, harmonics up to maxHz. */
    Signal saws (const std::vector<int>& notes, double step, double maxHz, double detune, double decay)
    {
        Signal s ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            // Notes cycle in order: 16 notes at 0.25 s repeat every 4 s.
            const auto index = (size_t) std::floor (t / step) % notes.size();
            const double hz = midiHz (notes[index]) * detune, local = since (t, step);
            double v = 0.0;
            // Harmonics at 1/k amplitude form a sawtooth, and stopping below maxHz limits its
            // band. For example, 110 Hz under 2000 Hz keeps 18 harmonics.
            for (int k = 1; k * hz < maxHz; ++k)
                v += std::sin (twoPi * k * hz * t) / k;
            // A 5 ms attack ramp, followed by exponential decay across the step.
            s[(size_t) i] = v * std::min (1.0, local / 0.005) * std::exp (-decay * local);
        }
        return s;
    }

    /** A sung line: a pulse train through four formant filters, vowel by note, with vibrato
        and a sibilant burst at every other note. */
    Signal voice (const std::vector<int>& notes, double step, std::uint32_t seed)
    {
        struct Vowel { double f[4]; double g[4]; };
        // Four formant frequencies and gains per vowel, and successive notes take the vowels in
        // turn.
        const std::array<Vowel, 3> vowels { { { { 730, 1090, 2440, 3400 }, { 1.0, 0.7, 0.8, 0.6 } },     // a
                                              { { 530, 1840, 2480, 3500 }, { 1.0, 0.8, 0.8, 0.6 } },      // e
                                              { { 570, 840, 2410, 3300 }, { 1.0, 0.65, 0.7, 0.55 } } } };   // o
        Signal s ((size_t) frames);
        Noise noise (seed);
        Biquad sibilance (Biquad::Type::bandPass, 6500.0, 1.5);
        // One bank of four band-pass filters per vowel, each keeping its own state; only the
        // current note's bank is run. The upper formants get a higher Q and so are narrower.
        std::array<std::array<Biquad, 4>, 3> formants { {
            { Biquad (Biquad::Type::bandPass, vowels[0].f[0], 5), Biquad (Biquad::Type::bandPass, vowels[0].f[1], 8), Biquad (Biquad::Type::bandPass, vowels[0].f[2], 10), Biquad (Biquad::Type::bandPass, vowels[0].f[3], 10) },
            { Biquad (Biquad::Type::bandPass, vowels[1].f[0], 5), Biquad (Biquad::Type::bandPass, vowels[1].f[1], 8), Biquad (Biquad::Type::bandPass, vowels[1].f[2], 10), Biquad (Biquad::Type::bandPass, vowels[1].f[3], 10) },
            { Biquad (Biquad::Type::bandPass, vowels[2].f[0], 5), Biquad (Biquad::Type::bandPass, vowels[2].f[1], 8), Biquad (Biquad::Type::bandPass, vowels[2].f[2], 10), Biquad (Biquad::Type::bandPass, vowels[2].f[3], 10) } } };
        double phase = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            const auto index = (size_t) std::floor (t / step);
            const double local = since (t, step);
            // Vibrato of ±0.6 % at 5.5 Hz.
            const double hz = midiHz (notes[index % notes.size()]) * (1.0 + 0.006 * std::sin (twoPi * 5.5 * t));
            // A phase accumulator wrapped to [0, 1), so the pitch can move without jumps in the
            // waveform.
            phase += hz / rate;
            phase -= std::floor (phase);
            // a glottal-like pulse: a rounded opening and a sharp closure
            const double pulse = 0.5 * ((phase < 0.6 ? std::sin (pi * phase / 0.6) : 0.0) - 0.38) + 0.5 * (1.0 - 2.0 * phase);
            const auto& vowel = vowels[index % vowels.size()];
            double v = 0.0;
            for (size_t k = 0; k < 4; ++k)
                v += vowel.g[k] * formants[index % vowels.size()][k].process (pulse);
            // Rises over 40 ms and falls to zero over the last 50 ms of each step, which leaves a
            // gap between notes.
            const double envelope = std::min (1.0, local / 0.04) * std::min (1.0, (step - local) / 0.05);
            // The sibilance filter runs on every sample, but its output is let through, at half
            // level, only during the first 70 ms of even-numbered notes.
            const double hiss = sibilance.process (noise.next()) * (index % 2 == 0 && local < 0.07 ? 0.5 : 0.0);
            s[(size_t) i] = v * envelope + hiss;
        }
        return s;
    }

    /** Karplus-Strong strings strummed on every step, one chord shape per bar. */
    Signal strums (const std::vector<std::array<int, 6>>& chords, double step, double bar, std::uint32_t seed, double lag)
    {
        // Each string is a Karplus-Strong delay line: a buffer one period long, filled with noise
        // at a pluck and then circulated through a lossy average.
        Signal s ((size_t) frames);
        Noise noise (seed);
        std::array<std::vector<double>, 6> lines;
        std::array<size_t, 6> positions {};
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate - lag;
            // Before the lag has passed, the strum index is -1 and no string is plucked.
            const int strum = t < 0.0 ? -1 : (int) std::floor (t / step);
            double v = 0.0;
            for (size_t string = 0; string < 6; ++string)
            {
                // strings are plucked 12 ms apart, low to high
                const double pluckAt = strum * step + 0.012 * (double) string;
                auto& line = lines[string];
                // True only for the one sample that first reaches pluckAt, so each string is
                // excited once per strum.
                if (strum >= 0 && t >= pluckAt && t - 1.0 / rate < pluckAt)
                {
                    // The chord changes once per bar: a step of 0.6 and a bar of 2.4 give four
                    // strums per chord.
                    const auto& chord = chords[(size_t) std::floor (strum * step / bar) % chords.size()];
                    // The line length is one period in samples: note 45 (110 Hz) gives 401.
                    line.assign ((size_t) std::lround (rate / midiHz (chord[string])), 0.0);
                    double smooth = 0.0;
                    for (auto& x : line)
                        x = (smooth = 0.7 * smooth + 0.3 * noise.next());
                    positions[string] = 0;
                }
                // A string that has not been plucked yet has an empty line and adds nothing.
                if (line.empty())
                    continue;
                const size_t n = line.size(), p = positions[string];
                const double out = line[p];
                // Averaging neighbours damps the highs faster than the lows, and the 0.996 factor
                // slowly lowers the whole level, so each note fades.
                line[p] = 0.996 * 0.5 * (line[p] + line[(p + 1) % n]);
                positions[string] = (p + 1) % n;
                v += out;
            }
            s[(size_t) i] = v;
        }
        return s;
    }

    //==============================================================================
    Stereo render (Material material)
    {
        Stereo mix;
        const std::vector<int> roots { 33, 29, 36, 31 };   // A, F, C, G
        if (material == Material::electronic)
        {
            // The electronic mix has a centred kick every 0.5 s, 2.5 kHz noise hits on every other
            // half second from 0.5 s, and hats every 0.25 s.
            addPanned (mix, kick (0.5), 0.55, 0.5);
            addPanned (mix, noiseHits (11, Biquad (Biquad::Type::bandPass, 2500.0, 0.8), 0.5, 0.5, 18.0, true), 0.8, 0.45);
            addPanned (mix, hats (12, 0.25, 35.0), 0.28, 0.7);
            // The bass plays each root an octave up for four 0.25 s steps, so each root lasts one
            // second.
            std::vector<int> bassNotes;
            for (int root : roots)
                for (int k = 0; k < 4; ++k)
                    bassNotes.push_back (root + 12);
            auto bass = saws (bassNotes, 0.25, 2000.0, 1.0, 4.0);
            Biquad (Biquad::Type::lowPass, 500.0, 0.7).run (bass);
            addPanned (mix, bass, 0.3, 0.5);
            // Two detuned copies of three pad voices, 24, 27 and 31 semitones above each root, are
            // panned wide apart. A step of 2.0 changes the chord every two seconds.
            for (auto [detune, pan] : { std::pair { 0.997, 0.1 }, std::pair { 1.003, 0.9 } })
                for (int offset : { 24, 27, 31 })
                {
                    std::vector<int> chord;
                    for (int root : roots)
                        chord.push_back (root + offset);
                    auto pad = saws (chord, 2.0, 6000.0, detune, 0.3);
                    Biquad (Biquad::Type::lowPass, 2500.0, 0.7).run (pad);
                    addPanned (mix, pad, 0.08, pan);
                }
            // An arpeggio of eight notes per root at 0.25 s each, two seconds per root, panned
            // left of centre.
            std::vector<int> arp;
            for (int root : roots)
                for (int k : { 36, 43, 48, 43, 39, 43, 48, 51 })
                    arp.push_back (root + k);
            addPanned (mix, saws (arp, 0.25, 9000.0, 1.0, 8.0), 0.2, 0.3);
        }
        else if (material == Material::vocal)
        {
            // The vocal mix has the sung line centred at 0.9, over a softer kick every second,
            // hats, a quiet bass and a wide pad.
            addPanned (mix, voice ({ 57, 60, 64, 62, 60, 59, 57, 55 }, 1.0, 21), 0.9, 0.5);
            addPanned (mix, kick (1.0), 0.45, 0.5);
            addPanned (mix, hats (22, 0.25, 30.0), 0.16, 0.65);
            std::vector<int> bassNotes;
            for (int root : roots)
                for (int k = 0; k < 2; ++k)
                    bassNotes.push_back (root);
            auto bass = saws (bassNotes, 1.0, 1500.0, 1.0, 1.0);
            Biquad (Biquad::Type::lowPass, 400.0, 0.7).run (bass);
            addPanned (mix, bass, 0.12, 0.5);
            for (auto [detune, pan] : { std::pair { 0.997, 0.15 }, std::pair { 1.003, 0.85 } })
            {
                std::vector<int> chord;
                for (int root : roots)
                    chord.push_back (root + 24 + 7);
                auto pad = saws (chord, 2.0, 5000.0, detune, 0.2);
                Biquad (Biquad::Type::lowPass, 3000.0, 0.7).run (pad);
                addPanned (mix, pad, 0.06, pan);
            }
        }
        else
        {
            // Each chord is six MIDI notes, lowest string first, which matches the low-to-high
            // pluck order in strums.
            const std::vector<std::array<int, 6>> chords { { { 45, 52, 57, 60, 64, 69 } },    // Am (from A2)
                                                           { { 41, 48, 53, 57, 60, 65 } },    // F
                                                           { { 48, 52, 55, 60, 64, 67 } },    // C
                                                           { { 43, 47, 50, 55, 59, 67 } } };  // G
            // the guitars' bodies resonate around 110 and 220 Hz
            for (auto [seed, lag, pan] : { std::tuple { 31u, 0.0, 0.2 }, std::tuple { 32u, 0.018, 0.8 } })
            {
                // Two guitars with different seeds and an 18 ms lag are panned to 0.2 and 0.8, so
                // the two sides differ.
                auto guitar = strums (chords, 0.6, 2.4, seed, lag);
                // Adds a +9 dB peak at 110 Hz here and a +4 dB peak at 220 Hz on the next line.
                Biquad (Biquad::Type::peak, 110.0, 1.0, 9.0).run (guitar);
                Biquad (Biquad::Type::peak, 220.0, 1.2, 4.0).run (guitar);
                addPanned (mix, guitar, 0.35, pan);
            }
            addPanned (mix, voice ({ 57, 60, 62, 64, 62, 60, 57, 57 }, 1.0, 33), 0.4, 0.5);
            // A shaker of high-passed noise hits every 0.15 s.
            addPanned (mix, noiseHits (34, Biquad (Biquad::Type::highPass, 5000.0, 0.7), 0.15, 0.0, 25.0, false), 0.06, 0.6);
        }
        // What a DAW's sum would not carry: a constant offset from the plucked strings' excitation.
        Biquad (Biquad::Type::highPass, 20.0, 0.7).run (mix.l);
        Biquad (Biquad::Type::highPass, 20.0, 0.7).run (mix.r);
        return mix;
    }

    testaudio::Channels toChannels (const Stereo& s)
    {
        // Two float channels of frames samples each, left then right, in the layout writeWav
        // takes.
        testaudio::Channels c (2, std::vector<float> ((size_t) frames));
        for (size_t i = 0; i < (size_t) frames; ++i)
        {
            c[0][i] = (float) s.l[i];
            c[1][i] = (float) s.r[i];
        }
        return c;
    }

    void scale (Stereo& s, double gain)
    {
        for (auto* side : { &s.l, &s.r })
            for (auto& x : *side)
                x *= gain;
    }

    /** A look-ahead peak limiter: the gain drops in time for every peak over the ceiling and
        recovers over about 80 ms. It multiplies both sides by one gain, so it adds no offset and
        keeps the image. */
    void limit (Stereo& s, double ceiling)
    {
        // 88 samples of look-ahead is about 2 ms at 44.1 kHz.
        const size_t lookAhead = 88, n = s.l.size();
        std::vector<double> wanted (n);
        for (size_t i = 0; i < n; ++i)
            wanted[i] = std::min (1.0, ceiling / std::max ({ std::abs (s.l[i]), std::abs (s.r[i]), 1e-9 }));
        // A one-pole coefficient for an 80 ms time constant, about 0.00028 per sample.
        const double recovery = 1.0 - std::exp (-1.0 / (0.08 * rate));
        double gain = 1.0;
        for (size_t i = 0; i < n; ++i)
        {
            double lowest = 1.0;
            // The smallest wanted gain over the next 88 samples, so the gain starts falling before
            // a peak arrives. This costs 88 comparisons per sample.
            for (size_t j = i; j < std::min (n, i + lookAhead); ++j)
                lowest = std::min (lowest, wanted[j]);
            // The gain follows any lower need at once and otherwise climbs back towards 1. Since
            // the window includes sample i, each output sample is at most the ceiling before the
            // mean is removed.
            gain = std::min (lowest, gain + (1.0 - gain) * recovery);
            s.l[i] *= gain;
            s.r[i] *= gain;
        }
        // Riding the gain on lopsided waveforms (a kick's first swing) shifts their mean; a
        // mastering chain's DC filter takes it out again (here all at once, without overshoot).
        for (auto* side : { &s.l, &s.r })
        {
            double mean = 0.0;
            for (auto x : *side)
                mean += x;
            mean /= (double) side->size();
            for (auto& x : *side)
                x -= mean;
        }
    }

    float measuredLufs (const juce::File& dir, const Stereo& s)
    {
        // A unique temporary file in dir is measured by the real analyser and then deleted, so
        // levelling uses the same loudness measurement the tests judge with.
        const auto probe = dir.getNonexistentChildFile ("level-probe", ".wav");
        testaudio::writeWav (probe, toChannels (s), rate, testaudio::Encoding::float32);
        const auto m = Tonehaven::analyzeAudioFileSync (probe, nullptr);
        probe.deleteFile();
        return m.integratedLufs;
    }

    /** A 24 dB/octave low-pass run forwards and backwards: no phase shift, so what it keeps
        lines up with the original sample for sample. */
    Signal zeroPhaseLowPass (Signal x, double hz)
    {
        // Each pass uses a fresh filter, so no state carries over, and the two reversals restore
        // the original order. A Q of 0.7071 is Butterworth, -3 dB at hz per pass, so the pair is
        // -6 dB there.
        for (int pass = 0; pass < 2; ++pass)
        {
            Biquad (Biquad::Type::lowPass, hz, 0.7071).run (x);
            std::reverse (x.begin(), x.end());
        }
        return x;
    }

    /** Faults in the mix itself, made before it is brought to level. */
    void plantInMix (Stereo& s, Fault fault)
    {
        // Makes a fresh filter for each side, because each Biquad keeps its own state.
        auto both = [&s] (auto&& makeFilter)
        {
            auto left = makeFilter(), right = makeFilter();
            left.run (s.l);
            right.run (s.r);
        };
        // Boom is a broad +10 dB peak at 85 Hz on both sides.
        if (fault == Fault::boom)
            both ([] { return Biquad (Biquad::Type::peak, 85.0, 0.7, 10.0); });
        // Presence is +10 dB at 3.5 kHz with a Q of 1.1.
        if (fault == Fault::presence)
            both ([] { return Biquad (Biquad::Type::peak, 3500.0, 1.1, 10.0); });
        if (fault == Fault::lowPass)
        {
            // Low-passes with Q 0.5412 and 1.3066 cascade to a fourth-order Butterworth low-pass
            // at 3.5 kHz, 24 dB per octave.
            both ([] { return Biquad (Biquad::Type::lowPass, 3500.0, 0.5412); });
            both ([] { return Biquad (Biquad::Type::lowPass, 3500.0, 1.3066); });
        }
        if (fault == Fault::antiPhaseSub)
        {
            // Subtracting twice the zero-phase low band flips the right side's content below about
            // 120 Hz while keeping the rest aligned. The left side is untouched, so the low end is
            // out of phase between the sides.
            const auto low = zeroPhaseLowPass (s.r, 120.0);
            for (size_t i = 0; i < low.size(); ++i)
                s.r[i] -= 2.0 * low[i];
        }
    }

    /** Faults made to the finished master. */
    void plantInMaster (Stereo& s, Fault fault)
    {
        switch (fault)
        {
            // +18 dB into a 0.84 limiter flattens the peaks and lowers the crest.
            case Fault::overCompressed: scale (s, std::pow (10.0, 18.0 / 20.0)); limit (s, 0.84); break;
            // -13 dB on a master levelled to -14 LUFS leaves about -27 LUFS, or about -29 for the
            // acoustic mix.
            case Fault::quiet: scale (s, std::pow (10.0, -13.0 / 20.0)); break;
            case Fault::polarity:
                // Inverting only the right side makes the two sides cancel in a mono sum.
                for (auto& x : s.r)
                    x = -x;
                break;
            case Fault::dcOffset:
                // Adding 0.02 to both sides gives a constant offset of about -34 dBFS.
                for (auto* side : { &s.l, &s.r })
                    for (auto& x : *side)
                        x += 0.02;
                break;
            case Fault::clipped:
                // +6 dB takes peaks limited near 0.84 to about 1.68, so the clamp flattens them at
                // full scale.
                scale (s, 2.0);
                for (auto* side : { &s.l, &s.r })
                    for (auto& x : *side)
                        x = std::clamp (x, -1.0, 1.0);
                break;
            // Faults already planted in the mix need nothing here.
            case Fault::none:
            case Fault::boom:
            case Fault::presence:
            case Fault::lowPass:
            case Fault::antiPhaseSub:
                break;
        }
    }
}

// These names are used in the WAV file names and as test-parameter names, and an unlisted value
// gives an empty string.
const char* nameOf (Material material)
{
    switch (material)
    {
        case Material::electronic: return "electronic";
        case Material::vocal:      return "vocal";
        case Material::acoustic:   return "acoustic";
    }
    return "";
}

const char* nameOf (Fault fault)
{
    switch (fault)
    {
        case Fault::none:           return "balanced";
        case Fault::boom:           return "boom";
        case Fault::presence:       return "presence";
        case Fault::lowPass:        return "low-pass";
        case Fault::overCompressed: return "over-compressed";
        case Fault::quiet:          return "quiet";
        case Fault::polarity:       return "polarity";
        case Fault::antiPhaseSub:   return "anti-phase-sub";
        case Fault::dcOffset:       return "dc-offset";
        case Fault::clipped:        return "clipped";
    }
    return "";
}

juce::File writeMix (const juce::File& dir, Material material, Fault fault)
{
    auto mix = render (material);
    // Tonal and phase faults go in before levelling, so the master still reaches its target.
    // Level, polarity, DC and clipping faults come after it, so levelling cannot undo them.
    plantInMix (mix, fault);
    // The acoustic mix aims 2 dB quieter than the others.
    const float target = material == Material::acoustic ? -16.0f : -14.0f;
    // Two rounds: the limiter takes a little level off the loud parts.
    for (int round = 0; round < 2; ++round)
    {
        const auto lufs = measuredLufs (dir, mix);
        // The gain in dB is target minus measured: a measured -20 with a target of -14 gives
        // 10^(6/20) ≈ 2.0.
        scale (mix, std::pow (10.0, (target - lufs) / 20.0));
        // A ceiling of 0.84 is about -1.5 dBFS.
        limit (mix, 0.84);
    }
    plantInMaster (mix, fault);
    // The file is named material-fault in dir, for example vocal-boom.wav.
    const auto file = dir.getChildFile (juce::String (nameOf (material)) + "-" + nameOf (fault) + ".wav");
    testaudio::writeWav (file, toChannels (mix), rate, testaudio::Encoding::float32);
    return file;
}
}
