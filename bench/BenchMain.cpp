/*
 * Runs the Google Benchmark suite inside a JUCE GUI initialiser, with HOME pointed at a
 * per-process directory under /tmp that is deleted at the end.
 */
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "support/BareDisplay.h"

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Benchmarks write stores, locks and markers under $HOME: keep them out of the real one.
    auto home = juce::File ("/tmp").getChildFile ("tonehaven-bench-" + juce::String ((int) getpid()));
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // With the XDG variables unset, paths that fall back to them resolve under the new HOME.
    unsetenv ("XDG_DATA_HOME");
    unsetenv ("XDG_CACHE_HOME");

    int result = 0;
    {
        testsupport::BareDisplay display;
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        // Unrecognised arguments give exit code 1 without running any benchmark.
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    home.deleteRecursively();
    return result;
}
