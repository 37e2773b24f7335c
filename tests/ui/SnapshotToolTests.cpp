// Runs the snapshot tool as a real process and checks every picture it promises.
#include "support/TempDir.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

// Starts the tool with the temporary folder as its only argument and reads all of its output
// before waiting, so that output can be printed if the exit code is not 0. The wait allows up to
// 580000 ms.
TEST (SnapshotTool, WritesEveryFrameAndChatStateAtTheWindowSize)
{
    testsupport::TempDir dir;
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { TONEHAVEN_SNAPSHOT_TOOL, dir.path().getFullPathName() }));
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (580000));
    ASSERT_EQ (tool.getExitCode(), 0u) << output;

    // Each case is a PNG name without its extension and the size that picture must have. The
    // frames are listed whole, and the other families are built from state and theme.
    struct Case { juce::String file; int width, height; };
    std::vector<Case> cases;
    for (auto& frame : std::vector<Case> {
             { "normal-light", 1296, 838 }, { "normal-dark", 1296, 838 },
             { "shrunk-light", 1036, 670 }, { "shrunk-dark", 1036, 670 },
             { "trending-light", 1296, 838 }, { "trending-dark", 1036, 670 },
             { "minimised-light", 241, 100 }, { "minimised-shrunk-dark", 192, 80 },
             { "sidebar-scrolled-light", 1296, 838 }, { "sidebar-scrolled-dark", 1296, 838 },
             { "sidebar-rename-light", 1296, 838 }, { "sidebar-rename-dark", 1296, 838 } })
        cases.push_back ({ "frame-" + frame.file, frame.width, frame.height });
    // Every chat state is drawn at both window sizes in both themes, so each state gives four
    // pictures; for example "chat-streaming-shrunk-dark" must be 1036 by 670. Listen, trending and
    // update states use only the normal size, so the list holds 12 + 24 + 6 + 16 + 16 = 74
    // pictures.
    for (auto* state : { "markdown", "markdown-end", "streaming", "thinking", "long-middle", "scroll-button" })
        for (auto* theme : { "light", "dark" })
        {
            cases.push_back ({ juce::String ("chat-") + state + "-normal-" + theme, 1296, 838 });
            cases.push_back ({ juce::String ("chat-") + state + "-shrunk-" + theme, 1036, 670 });
        }
    for (auto* state : { "listening", "stopped-analysing", "attached-picture" })
        for (auto* theme : { "light", "dark" })
            cases.push_back ({ juce::String ("listen-") + state + "-" + theme, 1296, 838 });
    for (auto* state : { "cards-1", "cards-2", "cards-3", "cards-6", "techniques", "loading", "offline-cache", "empty" })
        for (auto* theme : { "light", "dark" })
            cases.push_back ({ juce::String ("trending-") + state + "-" + theme, 1296, 838 });
    for (auto* state : { "available", "downloading", "downloading-unknown-size", "verifying", "ready", "waiting", "installed", "failed" })
        for (auto* theme : { "light", "dark" })
            cases.push_back ({ juce::String ("update-") + state + "-" + theme, 1296, 838 });

    for (auto& c : cases)
    {
        const auto file = dir.file (c.file + ".png");
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << c.file;
        EXPECT_EQ (image.getWidth(), c.width) << c.file;
        EXPECT_EQ (image.getHeight(), c.height) << c.file;

        // A finished frame has text, icons and panels: many distinct colours, not a flat fill.
        std::set<juce::uint32> colours;
        // Every third pixel in each direction is sampled. A 1296 by 838 frame gives 432 by 280
        // samples and the 192 by 80 one gives 64 by 27, and each picture must show more than 40
        // distinct ARGB values.
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                colours.insert (image.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 40u) << c.file;
    }
}

// Each option runs the tool on its own and must give its exit code and text; the unknown "-x"
// gives 2. The last check makes sure nothing named after the argument appears in the working
// directory, so the option is never taken for the output folder that the first test passes.
TEST (SnapshotTool, HelpAndOptionsCreateNoFolder)
{
    testsupport::TempDir dir;
    struct Case { const char* arg; juce::uint32 status; const char* output; };
    const Case cases[] = { { "--help", 0, "usage: tonehaven-snapshot" }, { "-h", 0, "usage: tonehaven-snapshot" },
                           { "--version", 0, "tonehaven-snapshot 1.0.0" }, { "-x", 2, "unknown option -x" } };
    for (const auto& c : cases)
    {
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray { TONEHAVEN_SNAPSHOT_TOOL, c.arg }));
        const auto output = tool.readAllProcessOutput();
        ASSERT_TRUE (tool.waitForProcessToFinish (30000));
        EXPECT_EQ (tool.getExitCode(), c.status) << c.arg;
        EXPECT_TRUE (output.contains (c.output)) << output;
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (c.arg).exists()) << c.arg;
    }
}
