#pragma once

#include <juce_core/juce_core.h>

/** Answers of a given size for the benchmarks, made of one typical section about a mix. */
namespace benchanswers
{
    // One section of a typical answer about a mix: headings, lists, bold figures, code, a link
    // and a table. Repeated to reach the sizes measured.
    inline const char* const section =
        "## Low end\n\n"
        "The kick and bass **overlap** around 60 Hz; the sub sits *3 dB* above the reference.\n\n"
        "- Cut the bass at `60 Hz` by 2 dB with a wide bell\n"
        "- Boost the kick at 55 Hz\n"
        "  and keep its tail short\n"
        "    - check it in mono\n\n"
        "| Band | Yours | Reference |\n"
        "|:--|--:|--:|\n"
        "| Sub | -18.2 dB | -20.1 dB |\n"
        "| Low mids | -16.9 dB | -13.4 dB |\n\n"
        "1. Add 2 dB around 300 Hz on the guitar bus\n"
        "2. Compare with the [loudness guide](https://example.com/guide) at matched level\n\n"
        "Most of the remaining difference is arrangement, not processing: the reference simply has "
        "more parts playing in the low mids during the chorus, so the mix feels fuller at the same loudness.\n\n";

    /** The piece repeated until the text holds at least bytes. */
    inline juce::String answerOfSize (int bytes, const char* piece = section)
    {
        juce::String text;
        while (text.getNumBytesAsUTF8() < (size_t) bytes)
            text << piece;
        return text;
    }

}
