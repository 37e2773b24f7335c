#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Synthesises the sample mix that ships with the project instead of a downloaded song: a short
    multitrack-like stereo piece whose sections differ in loudness and tonal balance, so that the
    analyser's per-section figures have something to show.

    The design, which tests hold the measured file to:
    - 44.1 kHz stereo, 36 s, 120 bpm (a bar is 2 s), chords A minor, F, C, G (one per bar);
    - intro 0-6 s: pad (chords between F4 and E5) and closed hats, quiet;
    - verse 6-12 s: adds a four-on-the-floor kick and an eighth-note bass;
    - drop 12-24 s: everything louder, sixteenth hats, a clap on 2 and 4, an arpeggiated lead;
    - outro 24-36 s: pad and hats again, fading to silence;
    - parts panned apart (hats right, clap and lead left, the pad's two layers spread), kick and
      bass in the middle;
    - the sum through a soft clipper, then scaled to a sample peak of -1 dBFS.
    The analyser cuts a file of this length into three 12 s sections (intro with verse, drop,
    outro): the drop reads about -10 LUFS, the first section about 9 LU and the outro about 14 LU
    below it, and only the first two carry sub-bass (kick and bass).

    The output depends on nothing but this code: noise comes from a fixed-seed generator, so two
    renders are identical sample for sample.

    Threading: a pure function; call it from any thread. */
class SampleMixSynth
{
public:
    static constexpr double sampleRate = 44100.0;
    static constexpr double lengthSeconds = 36.0;
    static constexpr double peakDb = -1.0;

    /** The whole piece, two channels (left, right). */
    static juce::AudioBuffer<float> render();
};
