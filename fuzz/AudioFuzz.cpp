// Audio analysis of a file's bytes, under the names a user might give it (WAV, AIFF, MP3).
#include "FuzzSupport.h"
#include "analysis/AudioAnalyzer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const char* const extensions[] = { ".wav", ".aiff", ".mp3" };
    const auto* extension = extensions[size > 0 ? data[0] % 3 : 0];
    const auto file = fuzzScratch().getChildFile (juce::String ("input") + extension);
    file.replaceWithData (size > 1 ? data + 1 : data, size > 1 ? size - 1 : 0);
    // A header may rightly announce more audio than a fuzzer's run has time to measure (FLAC
    // packs up to 65,535 samples into ten bytes): measuring stops after 64 blocks, as a user's
    // cancel would, so that time goes to the decoders. A reader that never returns still times out.
    std::atomic<bool> cancel { false };
    int blocks = 0;
    Tonehaven::analyzeAudioFileSync (file, &cancel, [&] (double, double)
    {
        if (++blocks >= 64)
            cancel = true;
    });
    return 0;
}
