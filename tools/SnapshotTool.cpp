// tonehaven-snapshot OUTDIR: builds the editor without a window against a scratch profile with a
// few sample conversations and writes one PNG of the window per state ("frame-<state>.png").
// The picture's size is the window's size in pixels.
#include "plugin/PluginProcessor.h"
#include "store/ConversationManager.h"
#include "store/PlatformPaths.h"
#include "ui/ChatItemComponent.h"
#include "ui/PluginEditor.h"

#include <cstdlib>
#include <functional>
#include <iostream>

namespace
{
    const char* const sampleTitles[] = {
        "Vocal sits too far back", "Kick and bass fighting at 60 Hz", "Master bus compression settings",
        "Harsh cymbals in the chorus", "Loudness targets for streaming", "Wider stereo pads",
        "Taming a bright vocal with de-essing", "Parallel compression on the drum bus", "Mono low end below 120 Hz",
        "Reverb pre-delay timing", "Snare crack without harshness", "Double-tracked rhythm guitars",
        "Automating vocal rides", "EQ before or after compression?", "Tape saturation on the mix bus",
        "Sidechain pumping for house", "Mid-side EQ on the master", "Checking the mix on earbuds"
    };

    // Scratch folders first, before anything asks where the profile lives.
    juce::File isolateProfile()
    {
        auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getNonexistentChildFile ("tonehaven-snapshot", "", false);
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        return home;
    }

    juce::String writeSampleConversations()
    {
        juce::int64 now = juce::Time::currentTimeMillis() - 1000 * 60 * 60 * 24;
        ConversationManager store ([&now] { return now += 60000; });
        juce::String newest;
        for (auto* title : sampleTitles)
        {
            const auto id = store.createConversation (title);
            store.addMessage (id, "user", "How should I approach this? " + juce::String (title) + ".");
            store.addMessage (id, "assistant", "Start by listening at a low volume and compare against a reference track.");
            store.updateConversationTitle (id, title, true);
            newest = id;
        }

        store.addMessage (newest, "user", "My mix sounds good on monitors but the earbuds make the vocal disappear. What should I check first?");
        store.addMessage (newest, "assistant",
                          "Earbuds exaggerate the low end and hide the 2-4 kHz presence region. Check the vocal's level "
                          "against the snare in mono, then try a gentle 2 dB shelf around 3 kHz on the vocal bus.");
        store.addMessage (newest, "user", "Should I compress the vocal harder instead?");
        store.addMessage (newest, "assistant",
                          "Only if the level jumps around. Ride the quiet phrases up first; extra compression tends to "
                          "flatten the performance before it helps translation.");
        store.saveToStore (PlatformPaths::conversationStoreDir());
        return newest;
    }

    bool writePng (juce::Component& c, const juce::File& file)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    struct State
    {
        juce::String name;
        bool dark = false, shrunk = false;
        std::function<void (TonehavenAudioProcessorEditor&, const juce::String& chatId)> prepare;
    };
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tonehaven-snapshot OUTDIR\n";
        return 2;
    }

    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! outDir.createDirectory())
    {
        std::cerr << "tonehaven-snapshot: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    const auto home = isolateProfile();
    int failures = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto chatId = writeSampleConversations();

        auto showChat = [] (TonehavenAudioProcessorEditor& e, const juce::String& id) { e.switchToConversation (id); };
        const State states[] = {
            { "normal-light", false, false, showChat },
            { "normal-dark", true, false, showChat },
            { "shrunk-light", false, true, showChat },
            { "shrunk-dark", true, true, showChat },
            { "trending-light", false, false, {} },
            { "trending-dark", true, true, {} },
            { "minimised-light", false, false, [] (TonehavenAudioProcessorEditor& e, const juce::String&) { e.toggleMinimizeState(); } },
            { "minimised-shrunk-dark", true, true, [] (TonehavenAudioProcessorEditor& e, const juce::String&) { e.toggleMinimizeState(); } },
            { "sidebar-scrolled-light", false, false, [] (TonehavenAudioProcessorEditor& e, const juce::String& id)
              {
                  e.switchToConversation (id);
                  e.getSidebarViewport().setViewPosition (0, 100000);
                  if (auto rows = e.getSidebarRows(); rows.size() > 3)
                      rows.getLast()->instantHover();
              } },
            { "sidebar-scrolled-dark", true, false, [] (TonehavenAudioProcessorEditor& e, const juce::String& id)
              {
                  e.switchToConversation (id);
                  e.getSidebarViewport().setViewPosition (0, 100000);
              } },
        };

        for (auto& state : states)
        {
            auto processor = std::make_unique<TonehavenAudioProcessor>();
            processor->setUIThemeIsDark (state.dark);
            processor->setUIShrunk (state.shrunk);
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            processor->setStateInformation (saved.getData(), (int) saved.getSize());
            if (auto* session = processor->getLicenseManager())
            {
                session->setSessionForTesting ("snapshot-session");
                session->setProfileForTesting ("mia@example.com", "Mia Hartmann", {});
            }

            {
                TonehavenAudioProcessorEditor editor (*processor);
                if (state.prepare)
                    state.prepare (editor, chatId);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1100); // let fades finish

                const auto file = outDir.getChildFile ("frame-" + state.name + ".png");
                if (writePng (editor, file))
                    std::cout << file.getFullPathName() << " " << editor.getWidth() << "x" << editor.getHeight() << "\n";
                else
                {
                    std::cerr << "tonehaven-snapshot: cannot write " << file.getFullPathName() << "\n";
                    ++failures;
                }
            }
            processor.reset();
        }
    }
    home.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
