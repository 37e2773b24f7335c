// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a DAW would.
#include "devservice/DevService.h"
#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"
#include "support/HostPlayback.h"
#include "support/MessageLoop.h"
#include "ui/editor/EditorLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace
{
    // The bundle path is fixed at build time by the TONEHAVEN_VST3_BUNDLE_PATH macro, so every
    // test loads that one built bundle and does not search any plug-in folders.
    juce::File bundle() { return juce::File (TONEHAVEN_VST3_BUNDLE_PATH); }

    // The fixture scans the bundle once per test and keeps its description, so a test can make as
    // many fresh instances as it needs through create().
    class HostedPlugin : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A VST3 bundle is a directory. If this check fails, SetUp stops with the path in the
            // message, and gtest does not run the test body.
            ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
            // The manager takes ownership of the format object. It is the only format added, which
            // is why it is reached as index 0 on the next lines.
            formats.addFormat (new juce::VST3PluginFormat());
            juce::OwnedArray<juce::PluginDescription> found;
            formats.getFormat (0)->findAllTypesForFile (found, bundle().getFullPathName());
            // The bundle must expose exactly one plug-in type. With none or several, the
            // description copied below would be missing or ambiguous.
            ASSERT_EQ (found.size(), 1);
            description = *found[0];
        }

        // Makes an instance at 48 kHz with 256-sample blocks. On failure it records a non-fatal
        // failure with the host's error text and returns null, so callers still assert on the
        // result before they use it.
        std::unique_ptr<juce::AudioPluginInstance> create()
        {
            juce::String error;
            auto instance = formats.createPluginInstance (description, 48000.0, 256, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        juce::AudioPluginFormatManager formats;
        juce::PluginDescription description;
    };

    // Pulls the plug-in's own state bytes out of the blob a JUCE VST3 host saves. That blob is
    // binary-wrapped XML, and its IComponent child holds the component state as base64. If the XML
    // can't be read or has no such child, the result is an empty block.
    juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock raw;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                raw.fromBase64Encoding (component->getAllSubText());
        return raw;
    }

    // Does the reverse of componentState: it wraps raw component bytes as base64 under IComponent
    // in a VST3PluginState element, then in JUCE's binary XML form. The result has the same layout
    // componentState reads back, as if a host had saved it.
    juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& component)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (xml, out);
        return out;
    }
}

// The first group of checks reads the scanned description and the second asks a live instance, so
// the metadata and the running plug-in must agree.
TEST_F (HostedPlugin, DeclaresItsIdentity)
{
    EXPECT_EQ (description.name, "Tonehaven");
    EXPECT_EQ (description.manufacturerName, "Larkwood");
    EXPECT_EQ (description.category, "Fx|Analyzer");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    auto instance = create();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Tonehaven");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    // These are assertions rather than expectations, because getBus with index 0 below would be
    // null if the bus count were zero.
    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (instance->hasEditor());
}

// Crashes inside a host are the host's business: the fatal signals keep whatever the host set.
// Checked in a fresh process, where no earlier test has loaded the module yet.
TEST (HostedPluginDeathTest, InstallsNoCrashHook)
{
    // Reads the installed handler of each fatal signal in a fixed order, so two calls can be
    // compared element by element.
    auto fatalHandlers = []
    {
        std::vector<void*> handlers;
        for (auto s : { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS })
        {
            struct sigaction action {};
            ::sigaction (s, nullptr, &action);
            handlers.push_back (reinterpret_cast<void*> (action.sa_handler));
        }
        return handlers;
    };

    // The body runs in a separate death-test process. Its exit code is 2 if no instance could be
    // made, 1 if any fatal-signal handler changed, and 0 otherwise; only 0 passes. _exit skips
    // destructors and atexit handlers, so the instance is never torn down there.
    EXPECT_EXIT ({
        const auto before = fatalHandlers();
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, bundle().getFullPathName());
        juce::String error;
        auto instance = found.isEmpty() ? nullptr : formats.createPluginInstance (*found[0], 48000.0, 256, error);
        ::_exit (instance == nullptr ? 2 : (fatalHandlers() == before ? 0 : 1));
    }, ::testing::ExitedWithCode (0), "");
}

TEST_F (HostedPlugin, ModuleDeclaresTheSdkVersionString)
{
    // The module path is the Linux x86_64 layout inside the bundle, so this test finds the file
    // only on that platform.
    auto module = bundle().getChildFile ("Contents/x86_64-linux/Tonehaven.so");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (module.loadFileAsData (bytes));
    // The string is matched as raw bytes anywhere in the shared object with std::search. The
    // needle's length leaves out the terminating NUL.
    juce::String needle ("VST 3.8.0");
    auto* begin = static_cast<const char*> (bytes.getData());
    auto* end = begin + bytes.getSize();
    EXPECT_NE (std::search (begin, end, needle.toRawUTF8(), needle.toRawUTF8() + needle.length()), end);
}

TEST_F (HostedPlugin, PassesAudioThroughBitForBit)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    // The seed is fixed, so every run produces the same samples and a failing block can be
    // reproduced.
    juce::Random random (42);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 256), original (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        buffer.setSample (0, 7, 1.0e-40f); // a denormal must survive untouched too
        original.makeCopyOf (buffer);

        // midi stays empty throughout, since the plug-in declares that it takes no MIDI.
        instance->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), 256 * sizeof (float)))
                << "block " << block << " channel " << ch;
    }
    instance->releaseResources();
}

TEST_F (HostedPlugin, StateSurvivesTheHostRoundTrip)
{
    // The tree is serialised with writeToStream and fed in through the host's wrapper rather than
    // handed to the plug-in directly.
    juce::ValueTree saved ("TonehavenState");
    saved.setProperty ("uiIsDarkTheme", true, nullptr);
    saved.setProperty ("uiIsShrunk", true, nullptr);
    saved.setProperty ("trendingCategory", 0, nullptr);
    saved.setProperty ("totalCostUSD", 1.25, nullptr);
    juce::MemoryBlock treeBytes;
    {
        juce::MemoryOutputStream out (treeBytes, false);
        saved.writeToStream (out);
    }

    // Two separate instances are used. State set into the first is read back and loaded into the
    // second, as when a saved project is reopened.
    auto first = create();
    ASSERT_NE (first, nullptr);
    auto project = hostStateWithComponent (treeBytes);
    first->setStateInformation (project.getData(), (int) project.getSize());

    juce::MemoryBlock fromFirst;
    first->getStateInformation (fromFirst);

    auto second = create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (fromFirst.getData(), (int) fromFirst.getSize());
    juce::MemoryBlock fromSecond;
    second->getStateInformation (fromSecond);

    // Both temporary blocks from componentState live to the end of the statement, so the data
    // pointer stays valid while readFromData parses it.
    auto restored = juce::ValueTree::readFromData (componentState (fromSecond).getData(), componentState (fromSecond).getSize());
    ASSERT_TRUE (restored.isValid());
    EXPECT_EQ (restored.getType().toString(), "TonehavenState");
    EXPECT_TRUE ((bool) restored["uiIsDarkTheme"]);
    EXPECT_TRUE ((bool) restored["uiIsShrunk"]);
    EXPECT_EQ ((int) restored["trendingCategory"], 0);
    EXPECT_DOUBLE_EQ ((double) restored["totalCostUSD"], 1.25);
    // Beyond the named properties, the component bytes must match exactly between the two saves.
    // This means a second round trip neither adds nor drops anything.
    EXPECT_EQ (componentState (fromFirst), componentState (fromSecond));
}

TEST_F (HostedPlugin, EditorOpensAndClosesInAWindow)
{
    // The test is skipped rather than failed when no X display is set, because opening a native
    // window needs one.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display: run the suite under xvfb-run";

    auto instance = create();
    ASSERT_NE (instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    EXPECT_GT (editor->getHeight(), 0);

    editor->addToDesktop (0);
    editor->setVisible (true);
    testsupport::pump (300);
    EXPECT_TRUE (editor->isOnDesktop());

    // The editor is destroyed before its instance, with a pump between them.
    editor.reset();
    testsupport::pump (50);
    instance.reset();
}

namespace
{
    /** Clicks inside a window of another toolkit through the X server, as a mouse would. */
    class XMouse
    {
    public:
        // Passing nullptr makes XOpenDisplay use the DISPLAY variable. The result may be null,
        // which callers check before use, and the destructor closes only a non-null display.
        XMouse() : display (XOpenDisplay (nullptr)) {}
        ~XMouse() { if (display != nullptr) XCloseDisplay (display); }

        /** The deepest window under top whose size is width × height (the plug-in's own view). */
        ::Window findWindowOfSize (::Window top, int width, int height)
        {
            ::Window found = 0;
            // This is a depth-first walk with an explicit stack. A window's children are visited
            // after it, so a matching child replaces its matching parent in found. If nothing
            // matches, the result is 0.
            std::vector<::Window> pending { top };
            while (! pending.empty())
            {
                const auto w = pending.back();
                pending.pop_back();
                XWindowAttributes a {};
                // When XGetWindowAttributes fails, the window is not matched, but its children are
                // still queried below.
                if (XGetWindowAttributes (display, w, &a) != 0 && a.width == width && a.height == height)
                    found = w;
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;
                // Xlib allocates the child list, and it is freed once copied. A null list adds
                // nothing to pending.
                if (XQueryTree (display, w, &root, &parent, &children, &count) != 0 && children != nullptr)
                {
                    pending.insert (pending.end(), children, children + count);
                    XFree (children);
                }
            }
            return found;
        }

        // The events go straight to the given window through XSendEvent rather than moving the
        // real pointer. The point is therefore in that window's own coordinates, whatever the
        // screen layout.
        void click (::Window window, juce::Point<int> at)
        {
            // A move to the point, then a press and a release of the first button there.
            const struct { int type; long mask; unsigned int state; } steps[] = {
                { MotionNotify, PointerMotionMask, 0 },
                { ButtonPress, ButtonPressMask, 0 },
                { ButtonRelease, ButtonReleaseMask, Button1Mask },
            };
            // Each event's state is the button mask held just before it: none for the move and the
            // press, and Button1 for the release, as a real press produces.
            for (const auto& step : steps)
            {
                // The pointer fields share their layout in motion and button events.
                XEvent e {};
                e.xbutton.type = step.type;
                e.xbutton.display = display;
                e.xbutton.window = window;
                e.xbutton.root = DefaultRootWindow (display);
                e.xbutton.x = at.x;
                e.xbutton.y = at.y;
                e.xbutton.same_screen = True;
                e.xbutton.state = step.state;
                if (step.type != MotionNotify)
                    e.xbutton.button = Button1;
                // Passing True for propagate lets an ancestor that selects the mask receive the
                // event if the view itself does not. XSync makes the server handle the event
                // before the pump.
                XSendEvent (display, window, True, step.mask, &e);
                XSync (display, False);
                testsupport::pump (30);
            }
        }

        ::Display* display;
    };

    // Takes the last .wav listed directly in captures. The folder is emptied before each case, so
    // only that case's recording can be found.
    juce::File newestCapture()
    {
        auto files = PlatformPaths::cacheRoot().getChildFile ("captures").findChildFiles (juce::File::findFiles, false, "*.wav");
        return files.isEmpty() ? juce::File() : files.getLast();
    }
}

TEST_F (HostedPlugin, ListenInTheHostedWindowRecordsExactlyWhatPassedThrough)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display: run the suite under xvfb-run";

    // Signed in with the development key, and audio agreed to, as after a first sign-in.
    setenv ("TONEHAVEN_API_KEY", DevService::defaultDevToken, 1);
    // The consent record is stamped with the current time in milliseconds.
    ASSERT_TRUE (AudioConsent::grant (PlatformPaths::consentFile(), juce::Time::currentTimeMillis()));

    struct Case { const char* name; bool windowClosedWhilePlaying; };
    // The second case closes the window after pressing Listen and reopens it after playback. The
    // recording must still hold everything played while no editor existed.
    for (auto c : { Case { "the window stays open", false }, Case { "the window is closed while the host plays", true } })
    {
        SCOPED_TRACE (c.name);
        PlatformPaths::cacheRoot().getChildFile ("captures").deleteRecursively();

        auto instance = create();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);

        XMouse mouse;
        ASSERT_NE (mouse.display, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        ::Window view = 0;
        juce::Point<int> listen;
        // Opens the editor and works out where the Listen button sits in the plug-in's view. An
        // ASSERT inside a lambda only leaves the lambda, which is why each call is wrapped in
        // ASSERT_NO_FATAL_FAILURE.
        auto openWindow = [&]
        {
            editor.reset (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            testsupport::pump (600);
            auto* peer = editor->getPeer();
            ASSERT_NE (peer, nullptr);
            // The peer's handle is the host-side top-level window, and the plug-in's view is found
            // inside it by matching the editor's size.
            view = mouse.findWindowOfSize ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle(),
                                           editor->getWidth(), editor->getHeight());
            ASSERT_NE (view, 0u) << "the plug-in's view inside the host's window";
            // At a width of 1296 this gives 0.75 × 1296 / 1296 = 0.75. The layout is then
            // recomputed with EditorLayout::compute, so the button's position is known without
            // asking the editor.
            const auto scale = 0.75f * (float) editor->getWidth() / 1296.0f; // 0.75 at the normal size, 0.6 shrunk
            const auto frame = EditorLayout::compute (scale, editor->getWidth(), editor->getHeight(), false);
            // The button's centre is relative to the input bar, so the bar's origin is added to
            // get view coordinates.
            listen = frame.inputBar.getPosition() + frame.listenButton.getCentre();
        };

        ASSERT_NO_FATAL_FAILURE (openWindow());
        // This first press starts the recording, and the second press after playback is expected
        // to save it.
        mouse.click (view, listen);
        testsupport::pump (100);
        if (c.windowClosedWhilePlaying)
        {
            editor.reset();
            testsupport::pump (50);
        }

        // Ten seconds in blocks of the sizes hosts use, passing through untouched.
        const auto played = testsupport::noise (480000, 3, 0.7f);
        ASSERT_TRUE (testsupport::playInHostBlocks (*instance, played));

        if (c.windowClosedWhilePlaying)
        {
            // Reopening refreshes view and listen, since the earlier window no longer exists.
            ASSERT_NO_FATAL_FAILURE (openWindow());
        }
        mouse.click (view, listen);
        // Polls until a .wav file appears in captures, giving up after the limit passed to
        // runUntil.
        ASSERT_TRUE (testsupport::runUntil ([] { return newestCapture().existsAsFile(); }, 10000))
            << "the recording is saved once Listen is pressed again";

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (newestCapture()), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        // The file must keep the host's 48 kHz rate and 32 bits per sample before its samples are
        // compared with what was played.
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (testsupport::wavHoldsExactly (newestCapture(), played));

        editor.reset();
        testsupport::pump (50);
        instance.reset();
    }
    // The key is cleared so later tests do not run signed in. The consent granted above is left in
    // place.
    unsetenv ("TONEHAVEN_API_KEY");
}

TEST_F (HostedPlugin, InstancesWindowsAndStatesComeAndGoAsInALongSession)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display: run the suite under xvfb-run";

    // Fifty tracks: each instance plays a block, some open their window, and all go again (a
    // window always before its instance, as JUCE's hosting requires of a host).
    juce::MidiBuffer midi;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> tracks;
    for (int i = 0; i < 50; ++i)
    {
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        instance->processBlock (block, midi);
        tracks.push_back (std::move (instance));
        // Each tenth instance (i = 9, 19, 29, 39, 49) briefly opens its window. At i = 19 and 39
        // the whole list is cleared as well.
        if (i % 10 == 9)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (tracks.back()->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            testsupport::pump (20);
            editor.reset();
            // Now and then the whole set goes at once, as when a project is closed.
            if (i % 20 == 19)
                tracks.clear();
        }
        // Past twelve tracks the six oldest are dropped. For example, at i = 12 the list holds 13
        // tracks and falls to 7.
        if (tracks.size() > 12)
            tracks.erase (tracks.begin(), tracks.begin() + 6);
    }
    tracks.clear();

    // One instance whose window is opened and closed a hundred times, and whose project state
    // is saved and restored a hundred times.
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    // The editor is declared inside the loop, so each pass destroys the previous window before the
    // next one opens. Only every tenth pass pumps for longer.
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "opening " << i;
        editor->addToDesktop (0);
        editor->setVisible (true);
        testsupport::pump (i % 10 == 0 ? 30 : 1);
    }
    juce::MemoryBlock first;
    instance->getStateInformation (first);
    // Each pass saves and at once restores the same state. Any drift would build up over the
    // hundred passes and show in the final comparison.
    for (int i = 0; i < 100; ++i)
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        instance->setStateInformation (state.getData(), (int) state.getSize());
    }
    juce::MemoryBlock last;
    instance->getStateInformation (last);
    EXPECT_EQ (componentState (last), componentState (first)) << "a hundred round trips change nothing";
    testsupport::pump (50);
}
