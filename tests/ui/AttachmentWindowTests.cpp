// Attaching files in the window: files arrive through the drop target's entry point, as a drag
// from the desktop or the file chooser delivers them; the local service stores the upload and
// answers the mix turn.
#include "UiTestSupport.h"

#include "analysis/TestAudio.h"
#include "base/JsonText.h"
#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"
#include "support/MessageLoop.h"
#include "support/TempDir.h"
#include "ui/attach/AttachmentArea.h"
#include "ui/attach/DropOverlay.h"
#include "ui/attach/ImagePreviewOverlay.h"
#include "ui/attach/MixPicture.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/input/SendButtonComponent.h"
#include "ui/look/GlassyDialogComponent.h"
#include "ui/look/IconButton.h"

using namespace testsupport;

namespace
{
    // Writes a 120 by 90 PNG of one colour into the temp directory. The preview check later reads
    // the 120 width back, and six same-colour files must share one cached copy.
    juce::File writePng (const TempDir& dir, const juce::String& name, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 120, 90, true);
        // The Graphics object is a temporary, so its drawing is finished before the image is
        // encoded below.
        juce::Graphics (image).fillAll (colour);
        auto file = dir.file (name);
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    /** Three seconds of a 1 kHz tone at -12 dBFS, stereo, 48 kHz. */
    juce::File writeMix (const TempDir& dir, const juce::String& name)
    {
        auto file = dir.file (name);
        const double rate = 48000.0;
        // Two channels of 3 * 48000 = 144000 samples give three seconds at 48 kHz, and an
        // amplitude of 0.25 is 20·log10(0.25) ≈ -12 dB.
        testaudio::writeWav (file, testaudio::generate (2, 3 * 48000, [rate] (int, int i) { return testaudio::sine (1000.0, 0.25, rate, i); }),
                             rate, testaudio::Encoding::pcm16);
        return file;
    }

    // Each test opens an editor through uitest::EditorTest and keeps its input files in its own
    // TempDir.
    class Attachments : public uitest::EditorTest
    {
    protected:
        // Writes the consent record stamped with the current time. Audio becomes a chip only after
        // this, as the test without consent shows.
        void grantConsent() { ASSERT_TRUE (AudioConsent::grant (PlatformPaths::consentFile(), juce::Time::currentTimeMillis())); }

        // Reports whether send is enabled and, on every call, also checks the button's look: alpha
        // 1.0 when enabled and 0.4 when disabled.
        bool sendEnabled (TonehavenAudioProcessorEditor& e)
        {
            auto& button = e.getSendButton();
            EXPECT_EQ (button.getAlpha(), button.isEnabled() ? 1.0f : 0.4f);
            return button.isEnabled();
        }

        TempDir dir;
    };
}

// Follows one mix through the whole flow. It is dropped, becomes an uploading chip, gets measured,
// and is sent with a question; the test then checks the request, the stored bytes, the history and
// the answer's loudness figure.
TEST_F (Attachments, AMixIsMeasuredUploadedAndAnsweredWithItsOwnFigures)
{
    grantConsent();
    auto& e = open();
    const auto mix = writeMix (dir, "Rough Mix v3.wav");

    // Files go through filesDropped, the same entry point a desktop drag or the file chooser uses;
    // the coordinates play no part in this check.
    e.filesDropped ({ mix.getFullPathName() }, 10, 10);
    auto chips = uitest::liveChips (e);
    ASSERT_EQ (chips.size(), 1);
    auto* chip = chips[0];
    EXPECT_EQ (chip->kind, UploadItemComponent::Kind::Audio);
    EXPECT_TRUE (chip->isUploading);
    // While the chip is still uploading, the send button must be disabled and drawn at 0.4 alpha.
    EXPECT_FALSE (sendEnabled (e)) << "nothing to send until the mix is measured and uploaded";

    // Waits on the message loop until the chip is ready and holds measurements; a chip that never
    // gets measured fails here, not later on.
    ASSERT_TRUE (runUntil ([&] { return chip->isReady && chip->measurements != nullptr; }, 10000));
    ASSERT_TRUE (chip->measurements->valid) << chip->measurements->error;
    EXPECT_EQ (chip->uploadProgress, 1.0);
    EXPECT_TRUE (chip->getStatusText().isEmpty());
    EXPECT_TRUE (sendEnabled (e));
    // One decimal place, so an integrated loudness of -12.34 becomes "-12.3 LUFS", which must
    // appear word for word in the answer.
    const auto loudness = juce::String (chip->measurements->integratedLufs, 1) + " LUFS";

    e.getMessageInput().setText ("How loud is it?", true);
    e.sendMessage();
    // Sending moves the chips into the message, so the attachment area is empty right after the
    // call.
    EXPECT_EQ (uitest::liveChips (e).size(), 0) << "the chips go with the message";
    ASSERT_TRUE (runUntil ([&] { return ! e.isGeneratingResponse(); }, 15000));

    // The chat path also carries title and memory requests, so the turn is picked out below by its
    // input_audio part.
    const auto requests = (*service)->getRequests ("/api/chat");
    // The turn's request; title and memory requests follow it.
    juce::var body;
    for (const auto& request : requests)
        if (request.body.find ("input_audio") != std::string::npos)
            body = JsonText::parse (juce::String (request.body));
    ASSERT_TRUE (body.isObject());
    EXPECT_TRUE (body["audio_measurements"].toString().startsWith ("MEASUREMENTS")) << body["audio_measurements"].toString();
    juce::String storagePath;
    // Walks messages, then each content array, then every part of type input_audio to read the
    // storage path the upload was given; the last match wins.
    if (auto* messages = body["messages"].getArray())
        for (const auto& message : *messages)
            if (auto* parts = message["content"].getArray())
                for (const auto& part : *parts)
                    if (part["type"].toString() == "input_audio")
                        storagePath = part["input_audio"]["storage_path"].toString();
    ASSERT_TRUE (storagePath.isNotEmpty());
    const auto stored = (*service)->getStoredUpload (storagePath);
    ASSERT_TRUE (stored.has_value());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mix.loadFileAsData (bytes));
    // The stored upload must equal the dropped file byte for byte; the message shows both sizes
    // when it doesn't.
    EXPECT_TRUE (*stored == std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        << "stored " << stored->size() << " bytes of " << bytes.getSize();

    const auto& history = e.getConversationManager().getMessageHistory (e.getConversationManager().getCurrentConversationId());
    ASSERT_GE (history.size(), 3);
    EXPECT_EQ (history[0].content, "audio://" + mix.getFullPathName());
    EXPECT_EQ (history[1].content, "How loud is it?");
    // The answer; its hidden memory record may already follow it.
    juce::String answer;
    // Keeps the last assistant entry, since a hidden memory record may follow the answer.
    for (const auto& m : history)
        if (m.role == "assistant")
            answer = m.content;
    EXPECT_TRUE (answer.contains (loudness)) << "expected " << loudness << " in:\n" << answer;
}

// Drops six identical pictures at once. Four become chips, and the two left over are reported
// together in one dialog rather than one per file.
TEST_F (Attachments, ChecksReportWhatCouldNotBeAttachedInOneDialog)
{
    auto& e = open();
    juce::StringArray six;
    for (int i = 1; i <= 6; ++i)
        six.add (writePng (dir, "shot" + juce::String (i) + ".png", juce::Colours::orange).getFullPathName());

    e.filesDropped (six, 10, 10);
    auto chips = uitest::liveChips (e);
    ASSERT_EQ (chips.size(), 4);
    for (auto* chip : chips)
    {
        // Image chips are ready at once with a 64 px wide thumbnail, and each points at the cached
        // copy rather than the dropped file.
        EXPECT_TRUE (chip->isReady);
        EXPECT_EQ (chip->thumbnail.getWidth(), 64);
        EXPECT_EQ (chip->file.getParentDirectory(), PlatformPaths::attachmentImagesDir()) << "sent from the cached copy";
    }
    // One copy of the identical pictures in the cache.
    EXPECT_EQ (PlatformPaths::attachmentImagesDir().getNumberOfChildFiles (juce::File::findFiles), 1);

    auto* d = dialog();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getTitleText(), "2 files couldn't be attached");
    // The dialog only informs, so it has no cancel button; answerDialog(true) dismisses it.
    EXPECT_EQ (d->getCancelButton(), nullptr);
    answerDialog (true);

    // Chips sit side by side, 8 px apart, 64 px high plus the remove button's margin (at the window's scale).
    const auto s = e.getUIScale();
    // At a UI scale of 0.75 the side is 48, the first chip is 55 by 55 (the 7 px margin is not
    // scaled), and the second chip starts at 48 + 6 = 54.
    const int side = juce::roundToInt (64.0f * s);
    EXPECT_EQ (chips[0]->getBounds(), juce::Rectangle<int> (0, 0, side + 7, side + 7));
    EXPECT_EQ (chips[1]->getX(), side + juce::roundToInt (8.0f * s));
    EXPECT_TRUE (sendEnabled (e));

    // Audio cannot join images.
    grantConsent();
    e.filesDropped ({ writeMix (dir, "mix.wav").getFullPathName() }, 10, 10);
    d = dialog();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getTitleText(), "Can't mix audio and images");
    EXPECT_EQ (uitest::liveChips (e).size(), 4);
    answerDialog (true);

    // A press on the thumbnail shows the picture; a click closes it.
    chips[0]->mouseDown (uitest::mouseAt (*chips[0], { 40.0f, 40.0f }, { 40.0f, 40.0f }));
    auto* preview = e.getImagePreview();
    ASSERT_NE (preview, nullptr);
    EXPECT_TRUE (preview->isVisible());
    // The preview shows the full 120 px picture, not the 64 px thumbnail.
    EXPECT_EQ (preview->getImage().getWidth(), 120);
    preview->mouseDown (uitest::mouseAt (*preview, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    // The test waits for the preview to hide instead of checking right after the click.
    ASSERT_TRUE (runUntil ([&] { return ! preview->isVisible(); }, 2000));

    // Releasing the pointer on the remove button takes the chip away.
    auto* first = chips[0];
    const auto cross = first->getRemoveButtonBounds().getCentre();
    // The enter event comes before the release, so the chip has seen the pointer over the cross
    // when it is let go.
    first->mouseEnter (uitest::mouseAt (*first, cross, cross));
    first->mouseUp (uitest::mouseAt (*first, cross, cross));
    EXPECT_EQ (uitest::liveChips (e).size(), 3);
    // chips still holds the old pointers, and chips[1] is now the first live chip, moved to x = 0.
    EXPECT_EQ (chips[1]->getX(), 0) << "the rest move up";
}

TEST_F (Attachments, WithoutConsentAMixIsLeftOutSilently)
{
    auto& e = open();
    // Without consent the mix is dropped without any notice, and the PNG in the same drop still
    // becomes a chip.
    e.filesDropped ({ writeMix (dir, "mix.wav").getFullPathName(), writePng (dir, "eq.png", juce::Colours::blue).getFullPathName() }, 10, 10);
    auto chips = uitest::liveChips (e);
    ASSERT_EQ (chips.size(), 1);
    EXPECT_EQ (chips[0]->kind, UploadItemComponent::Kind::Image);
    // No dialog appears for the skipped mix either; the mixed-kinds dialog only comes up when
    // consent exists.
    EXPECT_EQ (dialog(), nullptr);
}

TEST_F (Attachments, AMixThatCannotBeMeasuredSaysItWontBeSent)
{
    grantConsent();
    auto& e = open();
    auto broken = dir.file ("broken.wav");
    // The file starts with a RIFF header but holds no valid wave data, so measuring it must fail.
    ASSERT_TRUE (broken.replaceWithText ("RIFF not really a wave file at all"));

    e.filesDropped ({ broken.getFullPathName() }, 10, 10);
    auto chips = uitest::liveChips (e);
    ASSERT_EQ (chips.size(), 1);
    // Waits both for readiness and for analysis to end, so the status text checked next is the
    // final one.
    ASSERT_TRUE (runUntil ([&] { return chips[0]->isReady && ! chips[0]->isAnalysing(); }, 10000));
    EXPECT_EQ (chips[0]->getStatusText(), juce::String::fromUTF8 ("Couldn't analyze \xc2\xb7 won't be sent"));

    // With a question the question goes alone.
    const auto before = (*service)->getRequests ("/api/chat").size();
    e.getMessageInput().setText ("and the vocals?", true);
    e.sendMessage();
    ASSERT_TRUE (runUntil ([&] { return ! e.isGeneratingResponse(); }, 15000));
    const auto requests = (*service)->getRequests ("/api/chat");
    ASSERT_GT (requests.size(), before);
    // The question goes out alone, with neither the audio part nor the measurements field.
    EXPECT_EQ (requests.back().body.find ("input_audio"), std::string::npos);
    EXPECT_EQ (requests.back().body.find ("audio_measurements"), std::string::npos);
}

TEST_F (Attachments, DraggingFilesShowsTheDropOverlayOverTheChat)
{
    // open(true) opens a signed-in window, which starts on the trending picks and refuses drags
    // until a conversation is shown.
    auto& e = open (true);
    const juce::StringArray files { writePng (dir, "a.png", juce::Colours::red).getFullPathName() };
    // A signed-in window opens on the trending picks, which take no drops.
    EXPECT_FALSE (e.isInterestedInFileDrag (files));
    e.switchToConversation (e.getConversationManager().getCurrentConversationId());
    ASSERT_TRUE (e.isInterestedInFileDrag (files));
    e.fileDragEnter (files, 300, 300);
    auto& overlay = e.getDropOverlay();
    EXPECT_TRUE (overlay.isVisible());
    // The overlay covers exactly the chat view's bounds.
    EXPECT_EQ (overlay.getBounds(), e.getChatView().getBounds());
    e.fileDragExit (files);
    EXPECT_FALSE (overlay.isVisible());

    e.fileDragEnter (files, 300, 300);
    // A drop hides the overlay just as leaving does, and still adds the chip.
    e.filesDropped (files, 300, 300);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (uitest::liveChips (e).size(), 1);
}

TEST_F (Attachments, ChipsShowTheirPictureAndTheMixInBothThemes)
{
    // Runs once per theme and closes the editor after each pass, so every pass starts with a fresh
    // window.
    for (auto dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        auto& e = open (false, false, dark);
        e.filesDropped ({ writePng (dir, "blue.png", juce::Colour (0xff1e3a8a)).getFullPathName() }, 0, 0);
        auto* chip = uitest::liveChips (e)[0];
        const auto picture = uitest::snapshot (*chip);
        // A corner of the thumbnail, clear of the icon drawn over its middle.
        const auto inner = chip->getCardBounds().reduced (4.0f);
        // Samples a point 6 px inside the lower left of the card after a 4 px inset, away from the
        // icon drawn in the middle.
        const auto pixel = picture.getPixelAt ((int) inner.getX() + 6, (int) inner.getBottom() - 6);
        EXPECT_EQ (pixel.getAlpha(), 255);
        // The fill colour's blue byte is 0x8a; a tolerance of 12 allows for scaling and blending
        // in the thumbnail.
        EXPECT_NEAR (pixel.getBlue(), 0x8a, 12) << pixel.toDisplayString (true);
        close();
    }

    // The picture of a mix: bars follow the loudness between the floor and the top.
    const std::tuple<float, float, float, float> bars[] = {
        { -40.0f, -40.0f, 0.0f, 0.0f }, { 0.0f, -40.0f, 0.0f, 1.0f }, { -20.0f, -40.0f, 0.0f, 0.5f }, { 6.0f, -40.0f, 0.0f, 1.0f },
        { -15.0f, -33.0f, -15.0f, 1.0f }, { -24.0f, -33.0f, -15.0f, 0.5f },
        { Tonehaven::AudioMeasurements::minusInf, -40.0f, 0.0f, 0.0f }, { std::nanf (""), -40.0f, 0.0f, 0.0f },
    };
    for (const auto& [db, floor, top, fraction] : bars)
        EXPECT_FLOAT_EQ (MixPicture::barFraction (db, floor, top), fraction) << db;
}
