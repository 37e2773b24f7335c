// Listening from the window: the Listen control arms the processor's capture, audio runs through
// processBlock as a host would play it, and the recording becomes the mix of the next question.
#include "UiTestSupport.h"

#include "base/JsonText.h"
#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"
#include "support/MessageLoop.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/listen/ListenButton.h"
#include "ui/listen/ListenController.h"
#include "ui/look/GlassyDialogComponent.h"

using namespace testsupport;

namespace
{
    // Fixture that grants or withholds audio consent, prepares the processor as a 48 kHz host with
    // 512-frame blocks, and opens the editor on its current conversation.
    class Listening : public uitest::EditorTest
    {
    protected:
        TonehavenAudioProcessorEditor& openPlaying (bool consent = true)
        {
            // The grant is written to the consent file with the current time; tests that need no
            // consent delete that file beforehand.
            if (consent)
                AudioConsent::grant (PlatformPaths::consentFile(), juce::Time::currentTimeMillis());
            processor->setRateAndBufferSizeDetails (48000.0, 512);
            processor->prepareToPlay (48000.0, 512);
            auto& e = open();
            e.switchToConversation (e.getConversationManager().getCurrentConversationId());
            return e;
        }

        /** Plays seconds of a 220 Hz tone (or silence) through the processor, in host-sized blocks. */
        juce::AudioBuffer<float> playThrough (double seconds, float amplitude)
        {
            // 3 s at 48 kHz is 144000 frames, fed as 281 full blocks of 512 and a last one of 128.
            const int frames = (int) (seconds * 48000.0);
            juce::AudioBuffer<float> played (2, frames);
            juce::MidiBuffer midi;
            for (int at = 0; at < frames; at += 512)
            {
                const int n = juce::jmin (512, frames - at);
                juce::AudioBuffer<float> block (2, n);
                for (int i = 0; i < n; ++i)
                {
                    // The phase uses the absolute frame index at + i, so the tone runs on unbroken
                    // across block edges.
                    const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (at + i) / 48000.0);
                    block.setSample (0, i, v);
                    // The right channel carries half the left's level, so the two channels differ.
                    block.setSample (1, i, v * 0.5f);
                }
                // The copy is taken before processBlock, which works on the block in place and may
                // change it.
                for (int c = 0; c < 2; ++c)
                    played.copyFrom (c, at, block, c, 0, n);
                processor->processBlock (block, midi);
            }
            return played;
        }

    };
}

TEST_F (Listening, WhatWasHeardIsSentWithTheNextQuestion)
{
    auto& e = openPlaying();
    auto& listen = e.getListen();
    e.getListenButton().triggerClick();
    // Pumping lets the click's message-thread work run before the state is checked.
    pump (20);
    ASSERT_TRUE (listen.isListening());
    EXPECT_TRUE (e.getListenButton().isListening());
    EXPECT_TRUE (listen.getChip().isVisible());

    playThrough (3.0, 0.5f);
    // tick refreshes the chip's elapsed-time text; after 3 s of audio it reads 0:03.
    listen.tick();
    EXPECT_EQ (listen.getChip().getStatusText(), "Listening 0:03");

    e.getListenButton().triggerClick();
    pump (20);
    EXPECT_FALSE (listen.isListening());
    // Stopping turns the recording into an input chip asynchronously, so the test waits up to 10 s
    // for it.
    ASSERT_TRUE (runUntil ([&] { return uitest::liveChips (e).size() == 1; }, 10000));
    auto* chip = uitest::liveChips (e)[0];
    EXPECT_EQ (chip->kind, UploadItemComponent::Kind::Audio);
    EXPECT_TRUE (chip->displayName.startsWith ("Listen "));
    EXPECT_FALSE (listen.getChip().isVisible());
    // Analysis finishes after the chip appears; ready with non-null measurements marks it done.
    ASSERT_TRUE (runUntil ([&] { return chip->isReady && chip->measurements != nullptr; }, 10000));
    ASSERT_TRUE (chip->measurements->valid) << chip->measurements->error;
    // Duration must be within 0.02 s of the 3 s played, about 960 frames at 48 kHz.
    EXPECT_NEAR (chip->measurements->durationSec, 3.0, 0.02);
    const auto captured = chip->file;
    EXPECT_TRUE (captured.isAChildOf (PlatformPaths::cacheRoot()));

    e.getMessageInput().setText ("How does this sound?", true);
    e.sendMessage();
    ASSERT_TRUE (runUntil ([&] { return ! e.isGeneratingResponse(); }, 15000));

    juce::var body;
    // Of the chat requests, the last whose body mentions input_audio is parsed. The check below
    // expects the audio as the second content part of the first message.
    for (const auto& request : (*service)->getRequests ("/api/chat"))
        if (request.body.find ("input_audio") != std::string::npos)
            body = JsonText::parse (juce::String (request.body));
    ASSERT_TRUE (body.isObject());
    EXPECT_TRUE (body["audio_measurements"].toString().startsWith ("MEASUREMENTS"));
    const auto storagePath = body["messages"][0]["content"][1]["input_audio"]["storage_path"].toString();
    const auto stored = (*service)->getStoredUpload (storagePath);
    ASSERT_TRUE (stored.has_value()) << storagePath;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (captured.loadFileAsData (bytes));
    // The upload the service stored must match the captured file byte for byte.
    EXPECT_TRUE (*stored == std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
}

TEST_F (Listening, SilenceNoAgreementAndImagesAreToldNotAttached)
{
    struct Case
    {
        bool consent;
        bool withImage;
        float amplitude;
        juce::String title;
    };
    // Each case must end in a dialog with the given title, leave listening idle and add no chip.
    // The causes are silence at amplitude 0, no consent file, or an image already attached.
    const Case cases[] = {
        { true, false, 0.0f, ListenController::silenceTitle },
        { false, false, 0.5f, ListenController::noConsentTitle },
        { true, true, 0.5f, "Can't mix audio and images" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // Deleting the consent file resets agreement each round; openPlaying writes it again only
        // when the case gives consent.
        PlatformPaths::consentFile().deleteFile();
        auto& e = openPlaying (c.consent);
        if (c.withImage)
        {
            juce::Image image (juce::Image::RGB, 8, 8, true);
            const auto png = PlatformPaths::cacheRoot().getChildFile ("listen-test.png");
            png.getParentDirectory().createDirectory();
            juce::FileOutputStream out (png);
            juce::PNGImageFormat().writeImageToStream (image, out);
            out.flush();
            e.filesDropped ({ png.getFullPathName() }, 0, 0);
        }
        const auto chipsBefore = uitest::liveChips (e).size();

        e.getListenButton().triggerClick();
        pump (20);
        // A refusal may come before capture starts, so audio is played and listening stopped only
        // if it did start.
        if (e.getListen().isListening())
        {
            playThrough (1.0, c.amplitude);
            e.getListenButton().triggerClick();
        }
        ASSERT_TRUE (runUntil ([&] { return dialog() != nullptr; }, 5000));
        EXPECT_EQ (dialog()->getTitleText(), c.title);
        answerDialog (true);
        EXPECT_FALSE (e.getListen().isBusy());
        EXPECT_EQ (uitest::liveChips (e).size(), chipsBefore);
        close();
    }
}

TEST_F (Listening, TheStandaloneAppSaysWhenItsInputIsMuted)
{
    // The standalone wrapper mutes its input by default; listening then would hear only silence.
    processor.reset();
    // The wrapper type applies to the next processor built, so it is set just before construction
    // and reset right after.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<TonehavenAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->setApiKey (DevService::defaultDevToken);

    bool muted = true;
    // The probe captures muted by reference, so flipping the flag later changes its answer without
    // reinstalling it.
    TonehavenAudioProcessor::setInputMutedProbe ([&muted] { return muted; });
    auto& e = openPlaying();

    e.getListenButton().triggerClick();
    pump (20);
    EXPECT_FALSE (e.getListen().isListening());
    ASSERT_TRUE (runUntil ([&] { return dialog() != nullptr; }, 5000));
    EXPECT_EQ (dialog()->getTitleText(), ListenController::inputMutedTitle);
    answerDialog (true);

    muted = false;
    e.getListenButton().triggerClick();
    pump (20);
    EXPECT_TRUE (e.getListen().isListening());
    e.getListenButton().triggerClick();
    // The probe is cleared before the test returns, since it refers to the local muted flag.
    TonehavenAudioProcessor::setInputMutedProbe ({});
    // Closing waits until the controller is no longer busy with the stopped capture.
    ASSERT_TRUE (runUntil ([&] { return ! e.getListen().isBusy(); }, 5000));
    close();
}
