/*
 * Gives the UI tests a fixture and small helpers. SetUp wipes the profile, starts the local
 * service before any processor exists and gives the processor the development token. open then
 * sets size and theme, round-trips the processor state so the editor sees restored rather than
 * fresh state, optionally fakes a signed-in profile and builds the editor. TearDown destroys the
 * editor, then the processor, then the service, then resets the theme and wipes the profile again.
 */
#include "UiTestSupport.h"

#include "store/PlatformPaths.h"
#include "support/MessageLoop.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/look/GlassyDialogComponent.h"
#include "ui/look/Theme.h"

namespace uitest
{
    // Chips that have been removed stay in the list the editor returns, so they are filtered out
    // here by isRemoved.
    juce::Array<UploadItemComponent*> liveChips (TonehavenAudioProcessorEditor& e)
    {
        juce::Array<UploadItemComponent*> chips;
        for (auto* chip : e.getUploadsForConversation (e.getConversationManager().getCurrentConversationId()))
            if (! chip->isRemoved)
                chips.add (chip);
        return chips;
    }

    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition)
    {
        // The event has the left button down, zero pressure and tilt, and c as both event and
        // originating component, with one click. It counts as dragged only when the position
        // differs from downPosition.
        auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, 1, position != downPosition };
    }

    juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    int countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                auto p = image.getPixelAt (x, y);
                // A pixel counts when its alpha is at least 200 and each of red, green and blue
                // lies within tolerance. For example, with a tolerance of 20 and a red of 200,
                // reds from 180 to 220 pass.
                if (p.getAlpha() >= 200 && std::abs (p.getRed() - colour.getRed()) <= tolerance
                    && std::abs (p.getGreen() - colour.getGreen()) <= tolerance && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                    ++count;
            }
        return count;
    }

    void wipeProfile()
    {
        PlatformPaths::conversationStoreDir().deleteRecursively();
        PlatformPaths::legacyConversationsFile().deleteFile();
        PlatformPaths::trendingCacheDir().deleteRecursively();
        PlatformPaths::avatarCacheFile().deleteFile();
        PlatformPaths::consentFile().deleteFile();
        PlatformPaths::attachmentImagesDir().deleteRecursively();
    }

    void EditorTest::SetUp()
    {
        wipeProfile();
        service = std::make_unique<testsupport::LoopbackService>();
        // A failed ASSERT here returns from SetUp before the processor is made.
        ASSERT_TRUE (service->isStarted());
        processor = std::make_unique<TonehavenAudioProcessor>();
        processor->setApiKey (DevService::defaultDevToken);
    }

    void EditorTest::TearDown()
    {
        // The editor is built on *processor, so it is destroyed first. The theme is reset because
        // open can switch the global theme to dark.
        close();
        processor.reset();
        service.reset();
        ZozereDidadi::setTheme (ThemeType::Light);
        wipeProfile();
    }

    TonehavenAudioProcessorEditor& EditorTest::open (bool signedIn, bool shrunk, bool dark)
    {
        processor->setUIShrunk (shrunk);
        processor->setUIThemeIsDark (dark);
        juce::MemoryBlock state;
        // Writing the state out and reading it back applies the shrunk and theme settings through
        // setStateInformation, as a host restoring a session would.
        processor->getStateInformation (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        if (signedIn)
        {
            processor->getLicenseManager()->setSessionForTesting ("test-session");
            processor->getLicenseManager()->setProfileForTesting ("ana@example.com", "Ana Lima", {});
        }
        editor = std::make_unique<TonehavenAudioProcessorEditor> (*processor);
        return *editor;
    }

    void EditorTest::close()
    {
        editor.reset();
        // Pumping lets messages posted while the editor was destroyed run before the test goes on.
        testsupport::pump (10);
    }

    void EditorTest::beginAnswerThatWaits (TonehavenAudioProcessorEditor& e, const juce::String& question)
    {
        DevService::ScriptedReply waiting;
        // Headers are held back for 5000 ms, so the answer is still running when the test acts on
        // it; the default handler then answers.
        waiting.delayBeforeHeadersMs = 5000;
        waiting.useDefaultHandler = true;
        (*service)->script ("/api/chat", waiting);
        e.getMessageInput().setText (question, true);
        e.sendMessage();
        ASSERT_TRUE (e.isGeneratingResponse());
    }

    GlassyDialogComponent* EditorTest::dialog()
    {
        if (editor == nullptr)
            return nullptr;
        // Searches from the last child, which is the topmost, and returns the first dialog found.
        for (int i = editor->getNumChildComponents(); --i >= 0;)
            if (auto* d = dynamic_cast<GlassyDialogComponent*> (editor->getChildComponent (i)))
                return d;
        return nullptr;
    }

    void EditorTest::answerDialog (bool confirm)
    {
        auto* d = dialog();
        ASSERT_NE (d, nullptr);
        // The confirm button is always present, but cancel is a pointer that may be null, hence
        // the check. The dialog counts as gone only once it has left the editor's children, which
        // is waited for up to 5000 ms.
        auto* button = confirm ? &d->getConfirmButton() : d->getCancelButton();
        ASSERT_NE (button, nullptr);
        button->triggerClick();
        ASSERT_TRUE (testsupport::runUntil ([this] { return dialog() == nullptr; }, 5000));
    }
}
