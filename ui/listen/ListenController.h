#pragma once

#include "base/RequestEpoch.h"
#include "plugin/listen/MixCapture.h"
#include "ui/listen/ListenButton.h"
#include "ui/listen/ListenChip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** The window side of listening: the Listen control arms the processor's capture, the chip shows
    the time and level while it runs, and the stop (by the control, the time limit or a change of
    the host's format) turns the recording into a WAV that goes through the same path as a
    dropped file. The capture belongs to the processor and carries on while the window is
    closed.

    Threading: message thread; the WAV is written on the clean-up pool and handed back through a
    posted call that checks this object's alive flag. */
class ListenController final : private juce::Timer
{
public:
    struct Hooks
    {
        std::function<bool()> hasAudioConsent;
        /** Why no audio can join the current message (a dialog's title and text), if so. */
        std::function<std::optional<std::pair<juce::String, juce::String>>()> audioRefusal;
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
        /** The finished recording, to be attached like a dropped file. */
        std::function<void (const juce::File&)> attachFile;
        /** The host's current sample rate (0 before it prepared the plug-in). */
        std::function<double()> sampleRate;
        std::function<float()> scale;
        juce::File captureFolder;
        /** In the standalone app the capture hears the audio input. */
        bool standalone = false;
        /** The standalone app's input is muted: a capture would hear only silence. */
        std::function<bool()> inputMuted;
    };

    static constexpr int tickMs = 50;

    /** A capture the processor kept running while no window was open is picked up: its chip
        shows again, and one that ended meanwhile (its time limit, a new host format) is saved
        and attached. */
    ListenController (MixCapture& capture, ListenButton& button, juce::Component& chipParent, Hooks hooks);
    /** A running capture goes on without the window; the processor keeps it. */
    ~ListenController() override;

    /** The control was pressed: start, or stop and attach. */
    void toggle();
    bool isListening() const noexcept { return capture.isListening(); }
    bool isBusy() const noexcept { return phase != Phase::idle; }

    /** Puts the chip at the start of the chips area (parent coordinates). */
    void placeChip (juce::Rectangle<int> chipsArea);
    ListenChip& getChip() noexcept { return chip; }

    /** Runs one tick now (tests drive the controller without waiting for the timer). */
    void tick() { timerCallback(); }

    static constexpr const char* noConsentTitle = "Audio can't be sent yet";
    static constexpr const char* noConsentText = "Tonehaven sends audio only after you agree to it when you sign in.";
    static constexpr const char* notPlayingTitle = "Nothing to listen to yet";
    static constexpr const char* notPlayingText = "Tonehaven hears the audio your host plays through it. Start playback and press Listen again.";
    static constexpr const char* silenceTitle = "Nothing was heard";
    static constexpr const char* silenceText = "The capture held only silence, so nothing was attached. Press Listen while the mix plays.";
    static constexpr const char* inputMutedTitle = "The audio input is muted";
    static constexpr const char* inputMutedText = "In the standalone app Listen records the audio input, and it is muted. Turn off \"Mute audio input\" in Options, then press Listen again.";
    static constexpr const char* standaloneSilenceHint = "In the standalone app Listen records the audio input: check that the input is not muted (Options).";

private:
    enum class Phase { idle, listening, collecting, saving };

    void timerCallback() override;
    void start();
    void resumeRunningCapture();
    void collect();
    void showChip (bool shown);

    MixCapture& capture;
    ListenButton& button;
    juce::Component& chipParent;
    Hooks hooks;
    ListenChip chip;
    Phase phase = Phase::idle;
    SharedAliveFlag alive = makeAliveFlag();
};
