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
    std::atomic<bool> cancel { false };
    Tonehaven::analyzeAudioFileSync (file, &cancel);
    return 0;
}
