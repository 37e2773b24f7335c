/*
 * Builds named editor states for snapshots of the attachment area. It first writes a synthetic mix
 * and six gradient PNG pictures into a folder. Each state is a name with a lambda that drives a
 * TonehavenAudioProcessorEditor into one state through its own drop, drag and input calls. The
 * audio states share dropMix, which grants audio consent, drops the mix and waits for the first
 * chip to be measured before some states adjust its flags. waitFor pumps the message loop with a
 * timeout, and firstChip finds the current conversation's first chip that has not been removed.
 */
#include "SnapshotAttachments.h"

#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/attach/AttachmentArea.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace SnapshotAttachments
{
    // Returns on success or on timeout without saying which, so callers must check their own
    // condition afterwards.
    void waitFor (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Returns nullptr when the current conversation has no chip that has not been removed.
    UploadItemComponent* firstChip (TonehavenAudioProcessorEditor& e)
    {
        for (auto* chip : e.getUploadsForConversation (e.getConversationManager().getCurrentConversationId()))
            if (! chip->isRemoved)
                return chip;
        return nullptr;
    }

    void holdAnalysing (TonehavenAudioProcessorEditor& e, UploadItemComponent& chip)
    {
        // Attaches a fresh job whose done flag is false and whose result is empty, clears the
        // measurements and marks the chip as uploading at 8%. The send button is then recomputed
        // to match the chip that is not ready.
        Tonehaven::AsyncAudioAnalyzer::Job running;
        running.done = std::make_shared<std::atomic<bool>> (false);
        running.cancel = std::make_shared<std::atomic<bool>> (false);
        running.result = std::make_shared<Tonehaven::AudioMeasurements>();
        chip.measurements.reset();
        chip.setAnalyzerJob (running);
        chip.isReady = false;
        chip.isUploading = true;
        chip.setUploadProgress (0.08);
        e.updateSendButtonEnabledState();
    }

    namespace
    {
        juce::File writePicture (const juce::File& folder, const juce::String& name, juce::Colour top, juce::Colour bottom)
        {
            // A 320 by 200 ARGB image, cleared to transparent before the gradient covers it.
            juce::Image image (juce::Image::ARGB, 320, 200, true);
            {
                juce::Graphics g (image);
                g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, 200.0f, false));
                g.fillAll();
                g.setColour (juce::Colours::white.withAlpha (0.8f));
                // The bars are 24 px apart with a varying height, and each bar's top is chosen so
                // that its bottom lands on the image's bottom edge. For example, i = 3 gives 111 %
                // 110 = 1, so the top is at 159 and the height is 41, which reaches y = 200.
                for (int i = 0; i < 12; ++i)
                    g.fillRect (20 + i * 24, 160 - (i * 37 % 110), 14, 40 + (i * 37 % 110));
            }
            auto file = folder.getChildFile (name);
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
            return file;
        }

        /** Twenty seconds in four sections of rising and falling level: a pad, a beat, a loud chorus. */
        juce::File writeMix (const juce::File& folder)
        {
            const double rate = 44100.0;
            const int frames = (int) (20.0 * rate);
            juce::AudioBuffer<float> buffer (2, frames);
            juce::Random random (7);
            // One level per 5 s block; jmin keeps the index at 3 at the very end. For example, t =
            // 12.3 s gives index 2 and level 0.6.
            const float levels[] = { 0.12f, 0.3f, 0.6f, 0.2f };
            for (int i = 0; i < frames; ++i)
            {
                const double t = i / rate;
                const float level = levels[juce::jmin (3, (int) (t / 5.0))];
                // The kick restarts every half second as a 55 Hz sine that decays exponentially.
                const double beat = std::fmod (t, 0.5);
                const float kick = (float) (std::exp (-beat * 18.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * beat));
                const float pad = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                           + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t));
                // Random has a fixed seed of 7, so each run writes the same noise. The noise
                // enters the right channel with the opposite sign.
                const float air = (random.nextFloat() * 2.0f - 1.0f) * 0.08f;
                buffer.setSample (0, i, level * (0.6f * kick + 0.4f * pad + air));
                buffer.setSample (1, i, level * (0.6f * kick + 0.35f * pad - air));
            }

            auto file = folder.getChildFile ("Chorus bounce v4.wav");
            // Deleted first because a juce::FileOutputStream appends to an existing file, and a
            // rerun would otherwise grow it.
            file.deleteFile();
            std::unique_ptr<juce::OutputStream> out (new juce::FileOutputStream (file));
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 2, 16, {}, 0));
            if (writer != nullptr)
            {
                // The writer takes the stream only when it was created; otherwise the unique_ptr
                // deletes the stream.
                out.release();
                writer->writeFromAudioSampleBuffer (buffer, 0, frames);
            }
            return file;
        }

        /** Drops the mix and waits until it is measured and stored. */
        UploadItemComponent* dropMix (TonehavenAudioProcessorEditor& e, const juce::String& chatId, const juce::File& mix)
        {
            // Consent is recorded with the current time before the drop, and the editor then
            // switches to the target conversation.
            AudioConsent::grant (PlatformPaths::consentFile(), juce::Time::currentTimeMillis());
            e.switchToConversation (chatId);
            e.filesDropped ({ mix.getFullPathName() }, 0, 0);
            auto* chip = firstChip (e);
            if (chip != nullptr)
                waitFor ([chip] { return chip->isReady && chip->measurements != nullptr; }, 10000);
            return chip;
        }
    }

    std::vector<NamedState> makeStates (const juce::File& folder)
    {
        folder.createDirectory();
        const auto mix = writeMix (folder);
        juce::StringArray pictures;
        const std::pair<juce::uint32, juce::uint32> colours[] = {
            { 0xff1e3a8a, 0xff60a5fa }, { 0xff7c2d12, 0xfffb923c }, { 0xff14532d, 0xff4ade80 },
            { 0xff581c87, 0xffc084fc }, { 0xff0f172a, 0xff94a3b8 }, { 0xff831843, 0xfff472b6 },
        };
        int n = 0;
        // The pictures are numbered from 1: eq-screenshot-1.png to eq-screenshot-6.png.
        for (const auto& [top, bottom] : colours)
            pictures.add (writePicture (folder, "eq-screenshot-" + juce::String (++n) + ".png", juce::Colour (top), juce::Colour (bottom)).getFullPathName());
        juce::StringArray four = pictures;
        // Removing two entries from index 4 leaves the first four pictures.
        four.removeRange (4, 2);

        std::vector<NamedState> states;
        // This and the uploading state start from a fully measured chip and then override its
        // flags, so each one shows a settled state.
        states.push_back ({ "audio-analysing", [mix] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            if (auto* chip = dropMix (e, id, mix))
                holdAnalysing (e, *chip);
        } });
        states.push_back ({ "audio-uploading", [mix] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            if (auto* chip = dropMix (e, id, mix))
            {
                chip->isReady = false;
                chip->isUploading = true;
                chip->setUploadProgress (0.4);
                e.updateSendButtonEnabledState();
            }
        } });
        states.push_back ({ "audio-ready", [mix] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            dropMix (e, id, mix);
        } });
        // Simulates a click on the measured chip when it has a click handler.
        states.push_back ({ "audio-picture", [mix] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            if (auto* chip = dropMix (e, id, mix))
                if (chip->onClick != nullptr)
                    chip->onClick();
        } });
        states.push_back ({ "images", [four] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            e.switchToConversation (id);
            e.filesDropped (four, 0, 0);
            e.getMessageInput().setText ("Which of these EQ curves is closest to the reference?", true);
        } });
        // Hovers all six pictures over the editor at (400, 300) without dropping them.
        states.push_back ({ "drop-overlay", [pictures] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            e.switchToConversation (id);
            e.fileDragEnter (pictures, 400, 300);
        } });
        // Drops all six pictures at once, two more than the "images" state sends.
        states.push_back ({ "rejected", [pictures] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            e.switchToConversation (id);
            e.filesDropped (pictures, 0, 0);
        } });
        // A picture and the mix dropped together, with consent granted first as in dropMix.
        states.push_back ({ "mixing-dialog", [mix, pictures] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            AudioConsent::grant (PlatformPaths::consentFile(), juce::Time::currentTimeMillis());
            e.switchToConversation (id);
            e.filesDropped ({ pictures[0], mix.getFullPathName() }, 0, 0);
        } });
        return states;
    }
}
