#include "analysis/AudioAnalyzer.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

// The sample mix is held to its documented design: 36 s of 44.1 kHz stereo, peak at -1 dBFS,
// three analyser sections (intro with verse, drop, outro) with the drop about -10 LUFS, the
// first section about 9 LU and the outro about 14 LU below it, and sub-bass only where kick and
// bass play.

namespace
{
    testsupport::ProcessRun runTool (const juce::StringArray& args)
    {
        return testsupport::runProgram (TONEHAVEN_SAMPLEMIX_TOOL, args);
    }
}

TEST (SampleMixTool, WritesTheDesignedPieceTheSameEveryTime)
{
    testsupport::TempDir dir;
    const auto first = dir.file ("mix.wav"), second = dir.file ("again.wav");
    ASSERT_EQ (runTool ({ first.getFullPathName() }).exitCode, 0u);
    ASSERT_EQ (runTool ({ second.getFullPathName() }).exitCode, 0u);

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_TRUE (a == b) << "two runs wrote different bytes";

    const auto m = Tonehaven::analyzeAudioFileSync (first, nullptr, {});
    ASSERT_TRUE (m.valid) << m.error;
    EXPECT_EQ (m.channels, 2);
    EXPECT_EQ (m.sampleRate, 44100.0);
    EXPECT_EQ (m.bitDepth, 24);
    EXPECT_NEAR (m.durationSec, 36.0, 0.001);
    EXPECT_NEAR (std::max (m.samplePeakDbL, m.samplePeakDbR), -1.0f, 0.05f);
    EXPECT_LT (std::max (m.truePeakDbL, m.truePeakDbR), 0.0f);

    // Panned parts: a stereo picture, neither mono nor out of phase, roughly centred.
    EXPECT_FALSE (m.isMono);
    EXPECT_GT (m.lrCorrelation, 0.3f);
    EXPECT_LT (m.lrCorrelation, 0.97f);
    EXPECT_LT (std::abs (m.lrBalanceDb), 3.0f);

    ASSERT_EQ (m.sections.size(), 3u);
    const auto& opening = m.sections[0];
    const auto& drop = m.sections[1];
    const auto& outro = m.sections[2];
    EXPECT_NEAR (drop.lufs, -10.0f, 1.5f);
    EXPECT_NEAR (drop.lufs - opening.lufs, 9.0f, 1.5f);
    EXPECT_NEAR (drop.lufs - outro.lufs, 14.0f, 1.5f);
    EXPECT_GT (m.loudnessRangeLu, 5.0f);

    // Kick and bass play in the first two sections only.
    EXPECT_GT (drop.subDb, outro.subDb + 10.0f);
    EXPECT_GT (opening.subDb, outro.subDb + 8.0f);
}

TEST (SampleMixTool, CommandLine)
{
    testsupport::TempDir dir;
    struct Case { juce::StringArray args; juce::uint32 exitCode; const char* outputStart; };
    const Case cases[] = {
        { { "--help" }, 0, "usage: tonehaven-samplemix OUT.wav" },
        { { "--version" }, 0, "tonehaven-samplemix " },
        { {}, 2, "tonehaven-samplemix: no output file given" },
        { { "a.wav", "b.wav" }, 2, "tonehaven-samplemix: one output file only" },
        { { "--loud", "a.wav" }, 2, "tonehaven-samplemix: unknown option --loud" },
        { { dir.path().getFullPathName() }, 1, "tonehaven-samplemix: cannot write " },
        { { dir.file ("missing/mix.wav").getFullPathName() }, 1, "tonehaven-samplemix: cannot write " },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.startsWith (c.outputStart)) << run.output;
    }
    EXPECT_FALSE (dir.file ("missing").exists());

    // A name that starts with a dash is a file after "--"; an older file of that name is replaced whole.
    const auto dashed = dir.file ("-mix.wav");
    ASSERT_TRUE (dashed.replaceWithText ("an older file"));
    const auto replaced = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (dir.path().setAsCurrentWorkingDirectory());
    const auto run = runTool ({ "--", "-mix.wav" });
    replaced.setAsCurrentWorkingDirectory();
    EXPECT_EQ (run.exitCode, 0u) << run.output;
    EXPECT_GT (dashed.getSize(), (juce::int64) 36 * 44100 * 2 * 3);   // 36 s of 24-bit stereo samples
}
