// The chat window as a person uses it: a real window on the (virtual) display, keys sent through
// the X server, the local service answering over loopback, the conversation read back from disk.
#include "UiTestSupport.h"

#include "base/JsonText.h"
#include "plugin/chat/ChatTurnController.h"
#include "service/LoopbackService.h"
#include "store/PlatformPaths.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/look/GlassyDialogComponent.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace testsupport;

namespace
{
    constexpr const char* chatPath = "/api/chat";

    /** Sends key presses to a window through the X server, as a keyboard would, into a field
        that holds the keyboard focus. */
    class XKeyboard
    {
    public:
        XKeyboard (juce::ComponentPeer& peer, juce::TextEditor& target)
            : display (XOpenDisplay (nullptr)), window ((::Window) (juce::pointer_sized_uint) peer.getNativeHandle()),
              field (target) {}
        ~XKeyboard() { if (display != nullptr) XCloseDisplay (display); }

        bool isOpen() const noexcept { return display != nullptr; }

        void press (KeySym sym, unsigned int state = 0)
        {
            focus();
            XKeyEvent e {};
            e.display = display;
            e.window = window;
            e.root = DefaultRootWindow (display);
            e.time = CurrentTime;
            e.same_screen = True;
            e.keycode = XKeysymToKeycode (display, sym);
            e.state = state;
            e.type = KeyPress;
            XSendEvent (display, window, True, KeyPressMask, reinterpret_cast<XEvent*> (&e));
            e.type = KeyRelease;
            XSendEvent (display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*> (&e));
            XSync (display, False);
            pump (15);
        }

        /** Presses the key until done() holds, at most a few times: another test's window on the
            shared display can take the focus between our focus request and the key. */
        bool pressUntil (KeySym sym, const std::function<bool()>& done)
        {
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                press (sym);
                if (runUntil (done, 1000))
                    return true;
            }
            return false;
        }

        /** Lower-case letters, digits and spaces, each waited for as a person would watch it appear. */
        void type (const juce::String& text)
        {
            for (auto c : text)
            {
                const int before = field.getTotalNumChars();
                pressUntil (c == ' ' ? XK_space : (KeySym) c, [&] { return field.getTotalNumChars() > before; });
            }
        }

    private:
        // Other test processes may open windows on the same display: take the focus back first,
        // as a person clicking into the window would, and wait until the field has it.
        void focus()
        {
            if (field.hasKeyboardFocus (true))
                return;
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
            field.grabKeyboardFocus();
            runUntil ([this] { return field.hasKeyboardFocus (true); }, 2000);
        }

        Display* display;
        ::Window window;
        juce::TextEditor& field;
    };

    juce::File artifactsDir()
    {
        auto dir = juce::File (TONEHAVEN_TEST_HELPERS_DIR).getChildFile ("window-pictures");
        dir.createDirectory();
        return dir;
    }

    void savePicture (juce::Component& c, const juce::String& name)
    {
        juce::FileOutputStream out (artifactsDir().getChildFile (name));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (uitest::snapshot (c), out);
    }

    class ChatWindow : public uitest::EditorTest
    {
    protected:

        TonehavenAudioProcessorEditor& openOnScreen()
        {
            auto& e = open();
            e.addToDesktop (0);
            e.setVisible (true);
            e.toFront (true);
            pump (100);
            return e;
        }
    };
}

TEST_F (ChatWindow, TypingAQuestionAndReturnShowsTheAnswerAndSavesATitledConversation)
{
    auto& e = openOnScreen();
    ASSERT_NE (e.getPeer(), nullptr);
    XKeyboard keyboard (*e.getPeer(), e.getMessageInput());
    ASSERT_TRUE (keyboard.isOpen());

    // The answer waits a little, so the thinking placeholder can be seen.
    DevService::ScriptedReply slow;
    slow.delayBeforeHeadersMs = 800;
    slow.useDefaultHandler = true;
    (*service)->script (chatPath, slow);

    e.getMessageInput().grabKeyboardFocus();
    keyboard.type ("why is my kick muddy");
    ASSERT_TRUE (runUntil ([&] { return e.getMessageInput().getText() == "why is my kick muddy"; }, 3000))
        << "typed: " << e.getMessageInput().getText();
    auto& view = e.getChatView();
    ASSERT_TRUE (keyboard.pressUntil (XK_Return, [&] { return view.getMessages().size() >= 2; }));
    EXPECT_EQ (view.getMessages()[0].text, "why is my kick muddy");
    EXPECT_TRUE (view.getMessages()[0].isUser);
    EXPECT_EQ (view.getMessages()[1].text, "thinking");
    EXPECT_TRUE (e.getMessageInput().isEmpty());
    EXPECT_TRUE (e.isGeneratingResponse());
    savePicture (e, "window-thinking.png");

    ASSERT_TRUE (runUntil ([&] { return ! e.isGeneratingResponse(); }, 10000));
    ASSERT_EQ (view.getMessages().size(), 2);
    EXPECT_FALSE (view.getMessages()[1].isUser);
    EXPECT_GT (view.getMessages()[1].text.length(), 20);
    // The local service wrote it, and says so; the note is shown, not stored.
    EXPECT_TRUE (view.getMessages()[1].text.endsWith (juce::String::fromUTF8 ("\n\n*\xe2\x80\x94 answered by the local advisor*")))
        << view.getMessages()[1].text;
    auto* answer = view.getBubble (1);
    ASSERT_NE (answer, nullptr);
    EXPECT_FALSE (answer->isThinking());

    const auto id = e.getConversationManager().getCurrentConversationId();
    ASSERT_TRUE (runUntil ([&] { return e.getConversationManager().findConversationById (id)->title != "New Conversation"; }, 5000));
    savePicture (e, "window-answered.png");
    const auto title = e.getConversationManager().findConversationById (id)->title;
    close();

    // Reopened from disk: the conversation, its title and both messages.
    ConversationManager reread;
    reread.loadFromStore (PlatformPaths::conversationStoreDir(), {});
    auto* saved = reread.getConversation (id);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->title, title);
    ASSERT_EQ (saved->messages.size(), 2);
    EXPECT_EQ (saved->messages[0].content, "why is my kick muddy");
    EXPECT_EQ (saved->messages[1].role, "assistant");
    EXPECT_GT (saved->messages[1].content.length(), 20);
    EXPECT_FALSE (saved->messages[1].content.contains ("answered by"));
}

TEST_F (ChatWindow, EscapeStopsAnAnswerAndAClickOutsideClearsSelections)
{
    auto& e = openOnScreen();
    XKeyboard keyboard (*e.getPeer(), e.getMessageInput());
    ASSERT_TRUE (keyboard.isOpen());

    (*service)->script (chatPath, DevService::ScriptedReply::eventStream (
        { "{\"choices\":[{\"delta\":{\"content\":\"First words of a long answer. \"}}]}",
          "{\"choices\":[{\"delta\":{\"content\":\"Never shown.\"}}]}" }, true, 4000));
    e.getMessageInput().grabKeyboardFocus();
    keyboard.type ("tell me more");
    ASSERT_TRUE (keyboard.pressUntil (XK_Return, [&] { return e.isGeneratingResponse(); }));
    ASSERT_TRUE (runUntil ([&] { return e.getChatView().getMessages().size() == 2
                                        && e.getChatView().getMessages()[1].text.startsWith ("First words"); }, 5000));

    ASSERT_TRUE (keyboard.pressUntil (XK_Escape, [&] { return ! e.isGeneratingResponse(); }));
    pump (100);
    const auto& stored = e.getConversationManager().getMessageHistory (e.getConversationManager().getCurrentConversationId());
    ASSERT_EQ (stored.size(), 2);
    EXPECT_EQ (stored[1].content, "First words of a long answer. ");

    // Select the answer's text, then click in the sidebar: the selection goes.
    auto* bubble = e.getChatView().getBubble (1);
    ASSERT_NE (bubble, nullptr);
    bubble->selectAll();
    ASSERT_TRUE (bubble->getSelectedText().isNotEmpty());
    auto& sidebar = e.getSidebarViewport();
    e.mouseDown (uitest::mouseAt (sidebar, { 5.0f, 5.0f }, { 5.0f, 5.0f }).getEventRelativeTo (&e));
    EXPECT_TRUE (bubble->getSelectedText().isEmpty());
}

TEST_F (ChatWindow, ADialogReportsOneChoiceEvenWhenClickedOutsideWhileFading)
{
    auto& e = openOnScreen();
    int calls = 0;
    bool lastChoice = false;
    auto* d = GlassyDialogComponent::showDialog (e, "New Conversation", "Sure?", "New Chat", "Cancel",
                                                 [&] (bool confirmed) { ++calls; lastChoice = confirmed; });
    ASSERT_NE (d, nullptr);
    pump (250);
    d->getConfirmButton().triggerClick();
    pump (20);
    // Still fading out: a press outside the card must not add a cancel.
    juce::Component::SafePointer<GlassyDialogComponent> alive (d);
    if (alive != nullptr)
        alive->mouseDown (uitest::mouseAt (*alive, { 2.0f, 2.0f }, { 2.0f, 2.0f }));
    ASSERT_TRUE (runUntil ([&] { return alive == nullptr; }, 3000));
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (lastChoice);
}

TEST_F (ChatWindow, ALongConversationOpensAtItsEndAndPagesBackOnRequest)
{
    auto& e = open();
    auto& store = e.getConversationManager();
    const auto id = store.getCurrentConversationId();
    for (int i = 0; i < 40; ++i)
        store.addMessage (id, i % 2 == 0 ? "user" : "assistant", juce::String (i) + " " + juce::String::repeatedString ("x", 150));
    store.addMessage (id, "system", "audiomemory://{}", ConversationManager::Message::Origin::program);
    // Opened afresh, as from the sidebar.
    e.createNewConversation();
    e.switchToConversation (id);

    auto& view = e.getChatView();
    // 151 characters each: ten messages pass 1500; the memory record is never shown.
    ASSERT_EQ (view.getMessages().size(), 10);
    EXPECT_TRUE (view.getMessages()[0].text.startsWith ("30 "));
    EXPECT_FALSE (view.getShowMoreButton().isVisible()) << "opened at the newest message, far from the top";
    view.setViewPositionYPx (0);
    EXPECT_TRUE (view.getShowMoreButton().isVisible());

    view.getShowMoreButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return view.getMessages().size() > 10; }, 2000));
    EXPECT_EQ (view.getMessages().size(), 24) << "2000 more characters: fourteen messages";
    view.getShowMoreButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return view.getMessages().size() == 38; }, 2000));
    view.getShowMoreButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return view.getMessages().size() == 40; }, 2000));
    EXPECT_FALSE (view.getShowMoreButton().isVisible());

    // A new message keeps what was paged in.
    store.addMessage (id, "user", "one more");
    EXPECT_EQ (view.getMessages().size(), 41);
}
