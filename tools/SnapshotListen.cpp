/*
 * Builds the Listen states of the snapshot tool by playing a synthetic mix through the editor's
 * processor and driving the Listen button. startListening grants audio consent, prepares the
 * processor, switches to the conversation and clicks Listen. A Player then renders the signal
 * block by block into processBlock, keeping its frame count across calls so the waveform carries
 * on where it left off. The listening state hands that Player to a LivePlayer that keeps feeding
 * it from a timer. The other two states click Listen again to stop and wait for the recording's
 * chip.
 */
#include "SnapshotListen.h"

#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"
#include "ui/listen/ListenButton.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/listen/ListenController.h"

#include <cmath>

namespace SnapshotListen
{
    namespace
    {
        // The processor is prepared with this rate and block size, and Player derives its time
        // axis and block count from the same values, so they must change together.
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;

        /** A beat under a pad, louder in the middle section, as a master bus might carry it. */
        class Player
        {
        public:
            void play (TonehavenAudioProcessor& processor, double seconds)
            {
                // Only whole blocks are played and the remainder is dropped: 0.02 s gives 0.02 *
                // 48000 / 512 = 1.875, so one block; 11.1 s gives 1040 blocks; 12 s gives exactly
                // 1125.
                const auto blocks = (int) (seconds * rate / blockSize);
                // One stereo buffer is reused for every block, and each pass refills it sample by
                // sample, since processBlock works on it in place.
                juce::AudioBuffer<float> block (2, blockSize);
                juce::MidiBuffer midi;
                for (int b = 0; b < blocks; ++b)
                {
                    for (int i = 0; i < blockSize; ++i, ++frame)
                    {
                        // Time comes from the running frame count, not from b and i, so
                        // consecutive play calls continue one waveform instead of restarting at
                        // zero.
                        const double t = (double) frame / rate;
                        // The level switches every 4 s in an 8 s cycle: t = 3.9 gives 0.25 and t =
                        // 5 gives 0.55.
                        const float level = std::fmod (t, 8.0) < 4.0 ? 0.25f : 0.55f;
                        const double beat = std::fmod (t, 0.5);
                        // A 55 Hz sine decaying with exp(-18 * beat) is about 0.41 of full height
                        // 50 ms after a beat and near 0.0001 by 0.5 s, so each kick dies away
                        // before the next.
                        const auto kick = (float) (std::exp (-beat * 18.0) * std::sin (juce::MathConstants<double>::twoPi * 55.0 * beat));
                        const auto pad = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                                                  + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t));
                        // The channels differ only in pad weight (0.4 against 0.3). At the louder
                        // level the left sum stays within 0.55 * (0.6 + 0.4 * 0.8) ≈ 0.51.
                        block.setSample (0, i, level * (0.6f * kick + 0.4f * pad));
                        block.setSample (1, i, level * (0.6f * kick + 0.3f * pad));
                    }
                    processor.processBlock (block, midi);
                }
            }

        private:
            // The sample position across all play calls. Because the Player is shared, the timer
            // continues from where the 11.1 s render ended.
            juce::int64 frame = 0;
        };

        /** Keeps playing in real time while the window settles, so the meter moves. It lives as
            long as the editor: at the first tick after the editor is gone it deletes itself
            without touching the processor again. */
        class LivePlayer final : private juce::Timer
        {
        public:
            // The SafePointer turns null when the editor is deleted, and the shared_ptr keeps the
            // Player alive for as long as this object needs it.
            LivePlayer (TonehavenAudioProcessorEditor& e, std::shared_ptr<Player> p) : editor (&e), player (std::move (p))
            {
                // Each 20 ms tick renders 0.02 s, which rounds down to one block.
                startTimer (20);
            }

        private:
            void timerCallback() override
            {
                // Nothing else owns this object, which was made with new, so it deletes itself and
                // returns before touching any member.
                if (editor == nullptr)
                {
                    delete this;
                    return;
                }
                player->play (static_cast<TonehavenAudioProcessor&> (editor->processor), 0.02);
            }

            juce::Component::SafePointer<TonehavenAudioProcessorEditor> editor;
            std::shared_ptr<Player> player;
        };

        // This setup is shared by every Listen state. Consent is written and the processor
        // prepared before the click, so the capture starts on a prepared processor. The wait gives
        // up after 2 s without reporting whether listening began, and the returned Player starts
        // at frame 0.
        std::shared_ptr<Player> startListening (TonehavenAudioProcessorEditor& e, const juce::String& chatId)
        {
            // main deletes the consent file after each state, so every Listen state grants it
            // again.
            AudioConsent::grant (PlatformPaths::consentFile(), juce::Time::currentTimeMillis());
            auto& processor = static_cast<TonehavenAudioProcessor&> (e.processor);
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
            e.switchToConversation (chatId);
            e.getListenButton().triggerClick();
            SnapshotAttachments::waitFor ([&e] { return e.getListen().isListening(); }, 2000);
            return std::make_shared<Player>();
        }

        /** Listens to seconds of the mix, stops, and waits for the recording's chip. */
        UploadItemComponent* listenAndStop (TonehavenAudioProcessorEditor& e, const juce::String& chatId, double seconds)
        {
            auto player = startListening (e, chatId);
            player->play (static_cast<TonehavenAudioProcessor&> (e.processor), seconds);
            // The second click stops the capture. The chip appears later, so the loop is pumped
            // for up to 10 s, and null is returned if no chip arrived.
            e.getListenButton().triggerClick();
            SnapshotAttachments::waitFor ([&e] { return SnapshotAttachments::firstChip (e) != nullptr; }, 10000);
            return SnapshotAttachments::firstChip (e);
        }
    }

    std::vector<SnapshotAttachments::NamedState> makeStates()
    {
        std::vector<SnapshotAttachments::NamedState> states;
        states.push_back ({ "listening", [] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            auto player = startListening (e, id);
            // The tool settles the window for about a second before the picture: 0:12 by then.
            player->play (static_cast<TonehavenAudioProcessor&> (e.processor), 11.1);
            // One tick brings the time display and meter up to the audio already played.
            e.getListen().tick();
            // The LivePlayer deletes itself at its first tick after the editor is gone.
            new LivePlayer (e, player);
        } });
        states.push_back ({ "stopped-analysing", [] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            if (auto* chip = listenAndStop (e, id, 12.0))
                SnapshotAttachments::holdAnalysing (e, *chip);
        } });
        states.push_back ({ "attached-picture", [] (TonehavenAudioProcessorEditor& e, const juce::String& id)
        {
            if (auto* chip = listenAndStop (e, id, 12.0))
            {
                // The chip is clicked only after it is ready and holds measurements, or after 10
                // s.
                SnapshotAttachments::waitFor ([chip] { return chip->isReady && chip->measurements != nullptr; }, 10000);
                e.getMessageInput().setText ("Is the low end too heavy in the second half?", true);
                if (chip->onClick != nullptr)
                    chip->onClick();
            }
        } });
        return states;
    }
}
