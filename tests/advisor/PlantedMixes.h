#pragma once

#include "analysis/TestAudio.h"

#include <juce_core/juce_core.h>

/** Short synthesised mixes of three kinds of material, balanced or with one planted fault, for
    testing the advisor on what the real analyser measures:
    - electronic: kick, clap, hats, a synth bass, a wide pad and an arpeggio;
    - vocal: a sung formant line (vowels from a pulse train through four formant filters, with
      vibrato and sibilant consonants) over a soft band;
    - acoustic: two plucked-string guitars strumming chords left and right, a quiet voice and a
      shaker, no bass instrument and no kick.
    Tonal faults and the anti-phase sub are made in the mix, before the level stage; the others
    to the finished master. The balanced versions are brought to a release level (the electronic and vocal mixes to about
    -14 LUFS, the acoustic one to about -16 LUFS) through a look-ahead limiter, measured with the
    real analyser. Every render is the same sample for sample. */
namespace advisortest
{
    enum class Material { electronic, vocal, acoustic };

    enum class Fault
    {
        none,
        boom,            // +10 dB bell at 85 Hz, covering 60-120 Hz
        presence,        // +10 dB bell at 3.5 kHz, covering 2.5-5 kHz
        lowPass,         // 24 dB/octave low-pass at 3.5 kHz
        overCompressed,  // driven 18 dB into a limiter: PLR under 7 dB
        quiet,           // 13 dB down: about -27 LUFS
        polarity,        // right channel inverted
        antiPhaseSub,    // everything under 120 Hz inverted on the right
        dcOffset,        // +0.02 on both channels
        clipped,         // 6 dB up, then hard-clipped at full scale
    };

    const char* nameOf (Material material);
    const char* nameOf (Fault fault);

    /** Renders the material with the fault, brought to level, and writes it as a 32-bit float
        WAV file in dir; returns the file. */
    juce::File writeMix (const juce::File& dir, Material material, Fault fault);
}
