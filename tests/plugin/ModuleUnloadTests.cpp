#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

// A host that unloads the module while our worker pools exist must neither hang nor crash: the
// pools are drained and destroyed while the module's code is still mapped.
TEST (PluginModule, UnloadsCleanlyAfterInstancesAreDeleted)
{
    auto probe = juce::File (TONEHAVEN_TEST_HELPERS_DIR).getChildFile ("vst3_unload_probe");
    ASSERT_TRUE (probe.existsAsFile());

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { probe.getFullPathName(), TONEHAVEN_VST3_BUNDLE_PATH }));
    auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000)) << "the unload hung";

    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("instances-deleted")) << output;
    EXPECT_TRUE (output.contains ("unloaded")) << output;
}
