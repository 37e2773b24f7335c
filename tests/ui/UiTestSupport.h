#pragma once

#include "plugin/PluginProcessor.h"
#include "service/LoopbackService.h"
#include "ui/editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <memory>

class GlassyDialogComponent;

namespace uitest
{
    /** A mouse event at a position in c, as the framework would deliver it. */
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition);

    /** The component painted into an image at scale 1. */
    juce::Image snapshot (juce::Component& c);

    /** The opaque pixel colours of an image, counted; pixels with alpha below 200 are skipped. */
    int countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance = 10);

    /** The chips of the editor's current conversation that are not removed. */
    juce::Array<UploadItemComponent*> liveChips (TonehavenAudioProcessorEditor& e);

    /** Removes the profile's conversations, trending cache and choice, and avatar. */
    void wipeProfile();

    /** A processor with a restored (not fresh) state and an editor on it, over a clean profile. */
    class EditorTest : public ::testing::Test
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        /** Opens the editor; signed in with a display name unless told otherwise. */
        TonehavenAudioProcessorEditor& open (bool signedIn = false, bool shrunk = false, bool dark = false);
        void close();

        /** The dialog showing over the editor, or nullptr. */
        GlassyDialogComponent* dialog();
        /** Clicks the dialog's confirm (or cancel) button and lets the fade finish. */
        void answerDialog (bool confirm);

        /** Sends a question from the window whose answer keeps the service busy for a while. */
        void beginAnswerThatWaits (TonehavenAudioProcessorEditor& e, const juce::String& question = "still there?");

        /** The local service every editor of the test talks to (started before the processor). */
        std::unique_ptr<testsupport::LoopbackService> service;

        std::unique_ptr<TonehavenAudioProcessor> processor;
        std::unique_ptr<TonehavenAudioProcessorEditor> editor;
    };
}
