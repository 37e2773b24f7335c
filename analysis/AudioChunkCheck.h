#pragma once

#include <juce_core/juce_core.h>

namespace Tonehaven
{
    /** Checks the top-level chunks of a RIFF/RF64 WAVE or FORM AIFF/AIFC file against the file's
        length before JUCE's reader sees them. That reader allocates some metadata chunks (bext,
        smpl, inst, cue, INST) at the size their header announces, so a few hundred bytes
        announcing a 2 GB chunk would cost gigabytes. The sample data chunk may be cut short (such
        files are still measured, and said to be cut short), and a file cut inside its format chunk is
        left to the reader, which cannot open it; every other chunk must fit.

        Threading: stateless; the stream passed in is used by the calling thread only. */
    class AudioChunkCheck
    {
    public:
        enum class Layout { riffWave, formAiff };

        /** Empty when every chunk fits, else what is wrong, e.g. "its bext chunk announces
            2139062119 bytes where 150 remain". Reads from offset 12 on and puts the position
            back to 0. */
        static juce::String findOverlongChunk (juce::InputStream& in, Layout layout);
    };
}
