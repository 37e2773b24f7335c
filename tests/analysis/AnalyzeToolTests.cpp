/*
 * Runs the built analyser command-line tool as a child process and checks its exit status,
 * standard output and standard error. A good file gives status 0 and a JSON record. Any file that
 * cannot be measured gives status 1, while the good ones still print. A usage error gives status
 * 2. Every check goes through runTool, which starts the tool once for each output stream.
 */
#include "analysis/TestAudio.h"
#include "base/JsonText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace testaudio;

namespace
{
    // Holds the captured text of both runs. Status stays -1 only if the first start fails;
    // otherwise it holds the exit code of the last run that started.
    struct Run
    {
        juce::String out;
        juce::String err;
        int status = -1;
    };

    /** Runs the tool twice, once reading its standard output and once its standard error. */
    Run runTool (const juce::StringArray& args)
    {
        Run r;
        for (auto stream : { juce::ChildProcess::wantStdOut, juce::ChildProcess::wantStdErr })
        {
            juce::StringArray command { TONEHAVEN_ANALYZE_TOOL };
            command.addArray (args);
            juce::ChildProcess p;
            if (! p.start (command, stream))
                return r;
            // All output is read before the wait, so the child is not left blocked on a full pipe.
            // The 30-second wait only bounds its exit after that.
            auto text = p.readAllProcessOutput();
            p.waitForProcessToFinish (30000);
            r.status = (int) p.getExitCode();
            (stream == juce::ChildProcess::wantStdOut ? r.out : r.err) = text;
        }
        return r;
    }
}

TEST (AnalyzeTool, PrintsEachRecordAndFailsWhenAnyFileFails)
{
    testsupport::TempDir dir;
    auto wav = dir.file ("tone.wav");
    writeWav (wav, generate (1, 44100, [] (int, int i) { return sine (1000.0, 0.5, 44100.0, i); }), 44100.0, Encoding::pcm24);

    auto ok = runTool ({ wav.getFullPathName() });
    EXPECT_EQ (ok.status, 0);
    EXPECT_EQ (ok.err, "");
    auto json = JsonText::parse (ok.out);
    EXPECT_TRUE ((bool) json["valid"]);
    EXPECT_EQ ((int) json["bit_depth"], 24);

    auto missing = dir.file ("missing.wav").getFullPathName();
    // Passes one readable and one missing file in a single call. The prompt text for the first
    // still appears, the second adds an unavailable line and a named error on stderr, and the
    // status turns to 1.
    auto mixed = runTool ({ "--prompt", wav.getFullPathName(), missing });
    EXPECT_EQ (mixed.status, 1);
    EXPECT_TRUE (mixed.out.startsWith (juce::String::fromUTF8 ("MEASUREMENTS (computed locally")));
    EXPECT_TRUE (mixed.out.contains ("[file] codec=WAV file sr=44100Hz bits=24 ch=1 dur=1.00s\n"));
    EXPECT_TRUE (mixed.out.endsWith ("\nMEASUREMENTS: unavailable (file does not exist)\n"));
    EXPECT_EQ (mixed.err, "tonehaven-analyze: " + missing + ": file does not exist\n");

    // No file at all and an unknown option both count as usage errors, with status 2.
    EXPECT_EQ (runTool ({}).status, 2);
    EXPECT_EQ (runTool ({ "--yaml", wav.getFullPathName() }).status, 2);
}

TEST (AnalyzeTool, RefusesBytesThatAreNotAudio)
{
    testsupport::TempDir dir;
    auto fake = dir.file ("song.mp3");
    // Writes 50000 random bytes from a fixed seed, so the same junk sits under an audio extension
    // on every run.
    juce::MemoryBlock junk (50000);
    juce::Random (3).fillBitsRandomly (junk.getData(), junk.getSize());
    fake.replaceWithData (junk.getData(), junk.getSize());

    auto r = runTool ({ "--prompt", fake.getFullPathName() });
    EXPECT_EQ (r.status, 1);
    EXPECT_EQ (r.out, "MEASUREMENTS: unavailable (unable to open / decode audio file)\n");
    EXPECT_EQ (r.err, "tonehaven-analyze: " + fake.getFullPathName() + ": unable to open / decode audio file\n");
}

TEST (AnalyzeTool, HelpVersionAndUnknownOptions)
{
    struct Case { juce::StringArray args; int status; const char* out; const char* err; };
    const Case cases[] = {
        { { "-h" }, 0, "usage: tonehaven-analyze", "" },
        { { "--help" }, 0, "usage: tonehaven-analyze", "" },
        { { "--version" }, 0, "tonehaven-analyze 1.0.0", "" },
        { { "-x", "mix.wav" }, 2, "", "unknown option -x" },
        // After "--" a word that looks like an option is a file name.
        { { "--", "-h" }, 1, "", "-h:" },
    };
    // Output is matched by substring, so each case pins only the part of the text it names.
    for (const auto& c : cases)
    {
        const auto r = runTool (c.args);
        EXPECT_EQ (r.status, c.status) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.out.contains (c.out)) << r.out;
        EXPECT_TRUE (r.err.contains (c.err)) << r.err;
    }
}
