// The install step as a user runs it: a stripped bundle in ~/.vst3 and the app in ~/.local/bin,
// the module showing hosts only its VST3 entry points.
#include "support/TempDir.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    // The stripped module of an ordinary build; a sanitized one carries the runtime's checks in
    // every function and is about half as large again.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    constexpr juce::int64 strippedModuleLimit = 80 * 1024 * 1024;
 #else
    constexpr juce::int64 strippedModuleLimit = 40 * 1024 * 1024;
 #endif
#else
    constexpr juce::int64 strippedModuleLimit = 40 * 1024 * 1024;
#endif
}

namespace
{
    struct Run
    {
        juce::uint32 exitCode = 99;
        juce::String output;
    };

    Run run (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        Run r;
        if (! child.start (command))
            return r;
        r.output = child.readAllProcessOutput();
        if (child.waitForProcessToFinish (120000))
            r.exitCode = child.getExitCode();
        return r;
    }

    juce::StringArray exportedSymbols (const juce::File& module)
    {
        auto r = run ({ "nm", "-D", "--defined-only", module.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0u) << r.output;
        juce::StringArray names;
        for (auto& line : juce::StringArray::fromLines (r.output))
            if (line.trim().isNotEmpty())
                names.add (line.fromLastOccurrenceOf (" ", false, false));
        names.sort (false);
        return names;
    }

    bool hasDebugInformation (const juce::File& binary)
    {
        return run ({ "readelf", "-S", "--wide", binary.getFullPathName() }).output.contains (".debug_info");
    }

    const juce::StringArray vst3EntryPoints { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
}

TEST (Install, TheBuiltModuleExportsOnlyTheVst3EntryPoints)
{
    const auto module = juce::File (TONEHAVEN_VST3_BUNDLE_PATH).getChildFile ("Contents/x86_64-linux/Tonehaven.so");
    ASSERT_TRUE (module.existsAsFile());
    EXPECT_EQ (exportedSymbols (module), vst3EntryPoints);
}

TEST (Install, PutsAStrippedBundleAndTheAppInTheUsersFolders)
{
    testsupport::TempDir home;
    // An earlier install is replaced as a whole.
    ASSERT_TRUE (home.file (".vst3/Tonehaven.vst3/Contents/stale-file").create());

    const auto installed = run ({ "env", "HOME=" + home.path().getFullPathName(), "TONEHAVEN_BUILD_DIR=" TONEHAVEN_BUILD_DIR,
                                  "bash", TONEHAVEN_SOURCE_DIR "/scripts/install.sh", "--no-build" });
    ASSERT_EQ (installed.exitCode, 0u) << installed.output;

    const auto bundle = home.file (".vst3/Tonehaven.vst3");
    const auto module = bundle.getChildFile ("Contents/x86_64-linux/Tonehaven.so");
    ASSERT_TRUE (module.existsAsFile()) << installed.output;
    EXPECT_FALSE (bundle.getChildFile ("Contents/stale-file").exists());
    EXPECT_FALSE (hasDebugInformation (module));
    EXPECT_LT (module.getSize(), strippedModuleLimit);
    EXPECT_EQ (exportedSymbols (module), vst3EntryPoints);

    const auto app = home.file (".local/bin/tonehaven");
    ASSERT_TRUE (app.existsAsFile());
    EXPECT_EQ (::access (app.getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_FALSE (hasDebugInformation (app));

    // Only the bundle and the app are left behind: no staging folder a host might scan.
    juce::StringArray vst3Entries;
    for (auto& f : home.file (".vst3").findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        vst3Entries.add (f.getFileName());
    EXPECT_EQ (vst3Entries, juce::StringArray ("Tonehaven.vst3"));
    EXPECT_EQ (home.file (".vst3").findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);

    const auto usage = run ({ "bash", TONEHAVEN_SOURCE_DIR "/scripts/install.sh", "--bogus" });
    EXPECT_EQ (usage.exitCode, 2u);
}
