// tonehaven-samplemix OUT.wav
//
// Writes the project's sample mix (see SampleMixSynth.h): 36 s of synthesised multitrack-like
// stereo music as a 24-bit 44.1 kHz WAV, the same bytes on every run. The file is written beside
// OUT under a temporary name and then moved over it, so a failed write leaves an earlier OUT as it
// was. Exit status 0 when written, 1 when it could not be, 2 for a usage error.

#include "SampleMixSynth.h"
#include "update/UpdateChecker.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

namespace
{
    const char* const usageText = "usage: tonehaven-samplemix OUT.wav\n"
                                  "  writes the sample mix: 36 s of synthesised stereo music (intro, verse, drop, outro)\n"
                                  "  as a 24-bit 44.1 kHz WAV file, replacing OUT.wav when it exists\n"
                                  "  --help, -h  this text\n"
                                  "  --version   the program's version\n"
                                  "  --          the word after it is the file name\n";

    int usage (const juce::String& problem)
    {
        std::fprintf (stderr, "tonehaven-samplemix: %s\n", problem.toRawUTF8());
        std::fputs (usageText, stderr);
        return 2;
    }

    int failure (const juce::File& out, const juce::String& why)
    {
        std::fprintf (stderr, "tonehaven-samplemix: cannot write %s: %s\n", out.getFullPathName().toRawUTF8(), why.toRawUTF8());
        return 1;
    }
}

int main (int argc, char** argv)
{
    juce::StringArray paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (optionsEnded || ! arg.startsWithChar ('-') || arg == "-")
            paths.add (arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--help" || arg == "-h")
            return std::fputs (usageText, stdout) < 0 ? 1 : 0;
        else if (arg == "--version")
            return std::printf ("tonehaven-samplemix %s\n", UpdateChecker::buildVersion) < 0 ? 1 : 0;
        else
            return usage ("unknown option " + arg);
    }
    if (paths.size() != 1)
        return usage (paths.isEmpty() ? "no output file given" : "one output file only");

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (paths[0]);
    if (out.isDirectory())
        return failure (out, "it is a folder");
    if (! out.getParentDirectory().isDirectory())
        return failure (out, "the folder does not exist");

    const auto mix = SampleMixSynth::render();

    juce::TemporaryFile temp (out);
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            return failure (out, "the folder cannot be written to");

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), SampleMixSynth::sampleRate,
                                                                              (unsigned int) mix.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return failure (out, "no WAV writer for this format");
        stream.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (mix, 0, mix.getNumSamples()) || ! writer->flush())
            return failure (out, "the disk refused the data");
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return failure (out, "the finished file could not be moved into place");

    std::printf ("wrote %s (%.0f s, stereo, 44.1 kHz)\n", out.getFullPathName().toRawUTF8(), SampleMixSynth::lengthSeconds);
    return 0;
}
