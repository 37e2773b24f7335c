// tonehaven-analyze FILE... [--json | --prompt]
//
// Measures each audio file the way the plug-in does before it sends a mix, and prints the
// record as JSON (default) or as the prompt block. Exit status 0 when every file was analysed,
// 1 when any failed (its error text goes to stderr), 2 for a usage error.

#include "analysis/AudioAnalyzer.h"
#include "update/UpdateChecker.h"
#include "TerminalProgress.h"

#include <juce_core/juce_core.h>

#include <cstdio>

namespace
{
    constexpr double progressMinSeconds = 5.0;

    const char* const usageText = "usage: tonehaven-analyze FILE... [--json | --prompt]\n"
                                  "  --json      the measurement record as JSON (the default)\n"
                                  "  --prompt    the block the model receives\n"
                                  "  --help, -h  this text\n"
                                  "  --version   the program's version\n"
                                  "  --          the words after it are file names\n";

    int usage (const juce::String& problem = {})
    {
        if (problem.isNotEmpty())
            std::fprintf (stderr, "tonehaven-analyze: %s\n", problem.toRawUTF8());
        std::fputs (usageText, stderr);
        return 2;
    }
}

int main (int argc, char** argv)
{
    bool asPrompt = false;
    juce::StringArray paths;

    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8 (argv[i]);
        if (optionsEnded || ! arg.startsWithChar ('-') || arg == "-")
            paths.add (arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--json")
            asPrompt = false;
        else if (arg == "--prompt")
            asPrompt = true;
        else if (arg == "--help" || arg == "-h")
            return std::fputs (usageText, stdout) < 0 ? 1 : 0;
        else if (arg == "--version")
            return std::printf ("tonehaven-analyze %s\n", UpdateChecker::buildVersion) < 0 ? 1 : 0;
        else
            return usage ("unknown option " + arg);
    }

    if (paths.isEmpty())
        return usage ("no file given");

    int status = 0;
    for (auto& path : paths)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

        Tonehaven::AudioMeasurements m;
        {
            // Short files are done before a percentage could be read.
            TerminalProgress progress (path);
            m = Tonehaven::analyzeAudioFileSync (file, nullptr, [&progress] (double done, double total)
            {
                if (total >= progressMinSeconds)
                    progress.update (done, total);
            });
        }

        const auto text = asPrompt ? m.toPromptBlock() : m.toJsonString() + "\n";
        std::fputs (text.toRawUTF8(), stdout);
        std::fflush (stdout);

        if (! m.valid)
        {
            std::fprintf (stderr, "tonehaven-analyze: %s: %s\n", path.toRawUTF8(), m.error.toRawUTF8());
            status = 1;
        }
    }
    return status;
}
