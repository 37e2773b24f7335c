/*
 * Drives listening through four phases: idle, listening, collecting and saving. toggle either
 * starts a capture after the consent, refusal, mute and arm checks, or stops one. A 50 ms timer
 * feeds the chip and notices captures that ended on their own. collect takes the recording,
 * retries while it is not ready, drops silent ones, and writes the rest to a WAV on a worker
 * before attaching it on the message thread. The shared alive flag keeps that posted completion
 * from touching a destroyed controller.
 */
#include "ui/listen/ListenController.h"

#include "base/SharedWorkerServices.h"
#include "plugin/listen/CaptureFile.h"

ListenController::ListenController (MixCapture& c, ListenButton& b, juce::Component& parent, Hooks h)
    : capture (c), button (b), chipParent (parent), hooks (std::move (h))
{
    // The chip is added hidden; showChip makes it visible.
    parent.addChildComponent (chip);
    // A capture left running by the processor, or one that ended while no window was open, is
    // shown or saved straight away.
    resumeRunningCapture();
}

ListenController::~ListenController()
{
    alive->store (false);
    stopTimer();
    chipParent.removeChildComponent (&chip);
}

void ListenController::resumeRunningCapture()
{
    switch (capture.getState())
    {
        case MixCapture::State::armed:
            phase = Phase::listening;
            button.setListening (true);
            chip.showListening (capture.getElapsedSeconds(), capture.takePeak());
            showChip (true);
            startTimer (tickMs);
            break;
        case MixCapture::State::full:
        case MixCapture::State::stopped:
            showChip (true);
            collect();
            break;
        case MixCapture::State::idle:
            break;
    }
}

void ListenController::toggle()
{
    if (phase == Phase::listening)
    {
        capture.stop();
        collect();
        return;
    }
    // Presses while collecting or saving do nothing.
    if (phase == Phase::idle)
        start();
}

void ListenController::start()
{
    // The checks run in this order. The first one to fail shows its dialog and returns, so phase
    // stays idle.
    if (! hooks.hasAudioConsent())
        return hooks.showMessage (noConsentTitle, noConsentText);
    if (auto refusal = hooks.audioRefusal())
        return hooks.showMessage (refusal->first, refusal->second);
    // inputMuted is optional; when it is null the input counts as not muted.
    if (hooks.standalone && hooks.inputMuted != nullptr && hooks.inputMuted())
        return hooks.showMessage (inputMutedTitle, inputMutedText);
    // A failed arm is reported as nothing playing.
    if (! capture.arm (hooks.sampleRate()))
        return hooks.showMessage (notPlayingTitle, notPlayingText);

    phase = Phase::listening;
    button.setListening (true);
    chip.showListening (0.0, 0.0f);
    showChip (true);
    startTimer (tickMs);
}

void ListenController::timerCallback()
{
    if (phase == Phase::listening)
    {
        chip.showListening (capture.getElapsedSeconds(), capture.takePeak());
        // The time limit or a new host format ended it without the control.
        if (! capture.isListening())
            collect();
        return;
    }
    if (phase == Phase::collecting)
        collect();
}

void ListenController::collect()
{
    phase = Phase::collecting;
    button.setListening (false);
    chip.showSaving();

    const double rate = capture.getSampleRate();
    // The buffer is held in a shared_ptr so the worker lambda can share ownership of it.
    std::shared_ptr<juce::AudioBuffer<float>> recording (capture.takeRecording().release());
    if (recording == nullptr)
    {
        // A block may still be copying; look again at the next tick.
        if (capture.getState() != MixCapture::State::idle)
            return startTimer (tickMs);
        recording = std::make_shared<juce::AudioBuffer<float>> (2, 0);
    }

    // An empty or silent recording ends here without a file; in the standalone app a hint about
    // the input is added.
    if (recording->getNumSamples() == 0 || CaptureFile::isSilent (*recording))
    {
        phase = Phase::idle;
        stopTimer();
        showChip (false);
        const juce::String text (silenceText);
        hooks.showMessage (silenceTitle, hooks.standalone ? text + "\n" + standaloneSilenceHint : text);
        return;
    }

    phase = Phase::saving;
    stopTimer();
    const auto target = CaptureFile::nameFor (hooks.captureFolder, juce::Time::getCurrentTime());
    // The flag is captured by value. If the controller is destroyed first, its destructor stores
    // false and the posted call returns before it touches this.
    auto flag = alive;
    SharedWorkerServices::runCleanup ([this, flag, recording, rate, target]
    {
        juce::String error;
        // Runs on the clean-up pool; the outcome is posted back to the message thread.
        const bool ok = CaptureFile::writeWav (*recording, rate, target, error);
        juce::MessageManager::callAsync ([this, flag, ok, error, target]
        {
            if (! flag->load())
                return;
            phase = Phase::idle;
            showChip (false);
            if (ok)
                hooks.attachFile (target);
            else
                hooks.showMessage ("Couldn't save what was heard", error);
        });
    });
}

void ListenController::showChip (bool shown)
{
    chip.setVisible (shown);
    if (shown)
        chip.toFront (false);
}

void ListenController::placeChip (juce::Rectangle<int> chipsArea)
{
    const auto s = hooks.scale != nullptr ? hooks.scale() : 1.0f;
    // The height is 64 units at the scale, and 7 pixels are added to both width and height. The
    // scale is 1 when no scale hook is set.
    chip.setBounds (chipsArea.getX(), chipsArea.getY(), chip.getPreferredWidth (s) + 7, juce::roundToInt (64.0f * s) + 7);
}
