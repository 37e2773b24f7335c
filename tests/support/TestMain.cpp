#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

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

    // JUCE looks up a handful of window-manager atoms only if they already exist, and a bare
    // virtual display without a window manager has none, so its first window property request
    // fails. Create them, and keep this connection open so the server does not reset them.
    ::Display* prepareBareDisplay()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return nullptr;
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return nullptr;
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);
        XSync (display, False);
        return display;
    }
}

// The message manager lives on the thread that runs the tests, as it does on a host's main thread,
// so tests can pump it and check that callbacks arrive there.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::GTEST_FLAG (death_test_style) = "threadsafe";

    auto home = isolateHome();
    auto* display = prepareBareDisplay();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    if (display != nullptr)
        XCloseDisplay (display);
    home.deleteRecursively();
    return result;
}
