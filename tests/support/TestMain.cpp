#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/BareDisplay.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
    // Every file the program writes goes under $HOME or the XDG folders; point them at a scratch
    // folder so a test run never touches the developer's own conversations or sessions.
    juce::File isolateHome()
    {
        auto home = juce::File ("/tmp").getChildFile ("tonehaven-tests-" + juce::String ((int) getpid()));
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_DATA_HOME");
        unsetenv ("XDG_CACHE_HOME");
        unsetenv ("XDG_CONFIG_HOME");
        return home;
    }
}

// The message manager lives on the thread that runs the tests, as it does on a host's main thread,
// so tests can pump it and check that callbacks arrive there.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::GTEST_FLAG (death_test_style) = "threadsafe";

    auto home = isolateHome();
    testsupport::BareDisplay display;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
