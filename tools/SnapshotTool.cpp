// tonehaven-snapshot OUTDIR: builds the editor without a window against a scratch profile with a
// few sample conversations and writes one PNG of the window per state: "frame-<state>.png" for the
// window frame and "chat-<state>.png" for the chat (a long markdown answer, the thinking
// placeholder, an answer streaming in mid-table, a failed answer with Retry, a question being
// edited, a confirmation dialog), each in both themes and both sizes, and "attach-<state>.png" for
// attachments (a mix being measured, uploading and ready, its picture, four images, the drop
// overlay and the two dialogs), "trending-<state>-<theme>.png" for the trending panel (1, 2, 3
// and 6 cards, each category, loading, offline from the cache, a category without picks), and
// "update-<state>-<theme>.png" for each step of the update overlay. The chat states are reached
// by sending real messages through the window to the local service, run in-process with scripted
// answers. The picture's size is the window's size in pixels.
#include "base/JsonText.h"
#include "devservice/DevService.h"
#include "plugin/chat/ChatTurnController.h"
#include "plugin/PluginProcessor.h"
#include "service/ServiceEndpoints.h"
#include "store/ConversationManager.h"
#include "store/PlatformPaths.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/editor/ChatItemComponent.h"
#include "ui/editor/NewChatButtonWithBackground.h"
#include "ui/editor/PluginEditor.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/look/GlassyDialogComponent.h"
#include "update/UpdateChecker.h"
#include "SnapshotAttachments.h"
#include "SnapshotListen.h"
#include "SnapshotTrending.h"
#include "SnapshotUpdates.h"
#include "SnapshotSignIn.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <vector>
#include <functional>
#include <iostream>

namespace
{
    // There are eighteen sidebar titles, and one conversation is made per title in this order, so
    // the last title becomes the newest conversation.
    const char* const sampleTitles[] = {
        "Vocal sits too far back", "Kick and bass fighting at 60 Hz", "Master bus compression settings",
        "Harsh cymbals in the chorus", "Loudness targets for streaming", "Wider stereo pads",
        "Taming a bright vocal with de-essing", "Parallel compression on the drum bus", "Mono low end below 120 Hz",
        "Reverb pre-delay timing", "Snare crack without harshness", "Double-tracked rhythm guitars",
        "Automating vocal rides", "EQ before or after compression?", "Tape saturation on the mix bus",
        "Sidechain pumping for house", "Mid-side EQ on the master", "Checking the mix on earbuds"
    };

    // Scratch folders first, before anything asks where the profile lives.
    std::atomic<bool> interrupted { false };

    // The handler only stores to an atomic flag; main checks it between pictures.
    extern "C" void onInterrupt (int) { interrupted.store (true); }

    /** Removes the scratch profile however main ends. */
    struct ScratchProfile
    {
        // Empty when the scratch folder could not be made, and the destructor then deletes
        // nothing.
        juce::File home;
        // Runs on each return path of main, including the early returns after a failed service
        // start and after an interrupt.
        ~ScratchProfile() { if (home != juce::File()) home.deleteRecursively(); }
    };

    // A folder of our own, made atomically: nobody else can have made or swapped it first.
    juce::File isolateProfile()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern needs a writable buffer of
        // its own; std::string::data() gives one.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("tonehaven-snapshot-XXXXXX").getFullPathName().toStdString();
        // An empty File signals failure; main checks for it and exits with 1.
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};
        // Read back from the buffer, which now holds the real folder name.
        const juce::File home { juce::String::fromUTF8 (pattern.c_str()) };
        // HOME and the three XDG folders all point inside the scratch folder, so profile, data,
        // cache and config paths derived from them land there.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        return home;
    }

    const char* const reviewQuestion = "Here is my mix of the chorus. Why does it sound small next to my reference?";

    // Holds headings, emphasis, inline code, nested list items, a five-column table with mixed
    // alignment, an ordered list and a link, so one answer exercises much of the bubble's
    // rendering.
    const char* const reviewAnswer =
        "# Chorus mix review\n\n"
        "Your chorus is **3.1 LU quieter** than the reference and most of the gap sits in the *low mids*. "
        "The vocal is fine; the bed around it is thin.\n\n"
        "## What the measurements say\n\n"
        "- Integrated loudness: **-12.4 LUFS** (reference -9.3)\n"
        "- True peak: `-0.2 dBTP`, which can clip after encoding\n"
        "  Lower the limiter ceiling before you push the level.\n"
        "    - Aim for -1 dBTP on streaming masters\n"
        "    - Keep the short-term peaks under control first\n"
        "- Stereo width: the pads collapse below 200 Hz\n\n"
        "| Band | Your mix | Reference | Difference | What to try |\n"
        "|:-----|--------:|---------:|:----------:|:------------|\n"
        "| Sub (20-60 Hz) | -19.8 dB | -18.2 dB | -1.6 dB | Shelf the kick up gently around 50 Hz and check it on headphones |\n"
        "| Low mids (200-500 Hz) | -16.9 dB | -13.4 dB | -3.5 dB | Thicken the guitars and pads; a short plate on the rhythm bus helps |\n"
        "| Presence (2-5 kHz) | -21.0 dB | -21.6 dB | +0.6 dB | Leave it |\n"
        "| Air (10-16 kHz) | -31.2 dB | -28.0 dB | -3.2 dB | High shelf on the bus |\n\n"
        "## Next steps\n\n"
        "1. Add 2 dB around 300 Hz on the guitar bus\n"
        "2. Raise the pads and **check the mono fold-down**\n"
        "3. Re-check loudness against the reference at matched level\n\n"
        "*Compare at equal loudness, or louder will always sound better.*\n\n"
        "More on matched-level comparison: [loudness guide](https://example.com/loudness-guide).";

    const char* const streamingQuestion = "Can you compare the verse and chorus levels?";

    // Stops inside the third table row. showStreaming waits for the view's last message to end
    // with these same last characters, "-14.6 LU".
    const char* const streamingAnswer =
        "## Verse against chorus\n\n"
        "The chorus lifts by **2.4 LU**, which is a little less than most references in this style.\n\n"
        "| Section | Loudness | Peak | Width |\n"
        "|:--------|---------:|-----:|------:|\n"
        "| Verse 1 | -14.8 LUFS | -1.9 dBTP | 0.42 |\n"
        "| Chorus 1 | -12.4 LUFS | -0.2 dBTP | 0.61 |\n"
        "| Verse 2 | -14.6 LU";

    // showReviewAnswer finds this conversation through the sidebar by its title, so both title
    // strings here must stay equal to the one it searches for.
    juce::String writeReviewConversation (ConversationManager& store)
    {
        const auto id = store.createConversation ("Chorus sounds small");
        store.addMessage (id, "user", reviewQuestion);
        store.addMessage (id, "assistant", reviewAnswer);
        store.updateConversationTitle (id, "Chorus sounds small", true);
        return id;
    }

    juce::String writeSampleConversations()
    {
        // Each call to the store's clock returns one minute later than the last, starting a day
        // back, so times strictly increase in the order the store asks for them.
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

        // Two more turns on the newest sample, so the chat main opens by default has more than one
        // exchange.
        store.addMessage (newest, "user", "My mix sounds good on monitors but the earbuds make the vocal disappear. What should I check first?");
        store.addMessage (newest, "assistant",
                          "Earbuds exaggerate the low end and hide the 2-4 kHz presence region. Check the vocal's level "
                          "against the snare in mono, then try a gentle 2 dB shelf around 3 kHz on the vocal bus.");
        store.addMessage (newest, "user", "Should I compress the vocal harder instead?");
        store.addMessage (newest, "assistant",
                          "Only if the level jumps around. Ride the quiet phrases up first; extra compression tends to "
                          "flatten the performance before it helps translation.");
        // The review conversation is created last, but the id returned to main stays the last
        // sample's.
        writeReviewConversation (store);
        // main copies this saved folder as the template that every state is restored from.
        store.saveToStore (PlatformPaths::conversationStoreDir());
        return newest;
    }

    bool writePng (juce::Component& c, const juce::File& file)
    {
        // Rendered at scale 1 with children included, so the PNG has the component's size in
        // pixels.
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        // Deleted first because JUCE's FileOutputStream writes from the end of an existing file
        // instead of truncating it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    // A linear search over the sidebar rows: the first match wins, and an empty id comes back when
    // no title matches.
    juce::String findConversation (TonehavenAudioProcessorEditor& e, const juce::String& title)
    {
        for (auto* row : e.getSidebarRows())
            if (row->getTitle() == title)
                return row->getConversationId();
        return {};
    }

    /** Shows the review answer with its first lines at the top of the chat. */
    void showReviewAnswer (TonehavenAudioProcessorEditor& e, bool atEnd)
    {
        // Laid out before scrolling, so bubble positions are known.
        e.switchToConversation (findConversation (e, "Chorus sounds small"));
        auto& view = e.getChatView();
        view.layoutMessages();
        // atEnd shows the answer's closing lines. Otherwise the last bubble's top is placed 80 px
        // below the viewport's top, clamped at 0 when the bubble starts higher up.
        if (atEnd)
            view.scrollToBottom();
        else if (auto* answer = view.getBubble (view.getMessages().size() - 1))
            view.getViewport().setViewPosition (0, juce::jmax (0, answer->getY() - 80));
    }

    /** A conversation of 300 messages, questions and answers with lists and tables, in the view. */
    void showLongConversation (TonehavenAudioProcessorEditor& e, const juce::String& chatId, bool middle)
    {
        e.switchToConversation (chatId);
        juce::Array<ChatDisplayMessage> all;
        // Even indices are questions and odd ones answers, giving 150 numbered takes: i = 5 is
        // take 3's answer with a sub figure of 1 + 5 % 4 = 2 dB.
        for (int i = 0; i < 300; ++i)
        {
            ChatDisplayMessage m;
            m.isUser = i % 2 == 0;
            m.conversationIndex = i;
            m.text = m.isUser ? "Take " + juce::String (i / 2 + 1) + ": is the low end any better now?"
                              : "## Take " + juce::String (i / 2 + 1) + "\n\nThe sub sits **" + juce::String (1 + i % 4)
                                    + " dB** above the reference.\n\n- Cut the bass at `60 Hz`\n- Keep the kick short\n\n"
                                      "| Band | Yours | Reference |\n|:--|--:|--:|\n| Sub | -18.2 dB | -20.1 dB |\n| Low mids | -16.9 dB | -13.4 dB |\n";
            all.add (m);
        }
        auto& view = e.getChatView();
        // Only the view receives these messages; nothing here writes them to the conversation
        // store.
        view.loadConversation (all);
        view.tick();
        // This is the largest scroll offset. With 50000 px of content in a 600 px viewport it is
        // 49400, so middle gives 24700 and the other case 49100, 300 px short of the bottom.
        const int end = view.getContentHeightPx() - view.getViewport().getHeight();
        view.setViewPositionYPx (middle ? end / 2 : juce::jmax (0, end - 300));
    }

    /** The second row of the sidebar being renamed. */
    void showRename (TonehavenAudioProcessorEditor& e, const juce::String& chatId)
    {
        e.switchToConversation (chatId);
        auto rows = e.getSidebarRows();
        // Without a second row the state is left as it is.
        if (rows.size() < 2)
            return;
        rows[1]->startInlineEdit();
        if (auto* editor = rows[1]->getInlineEditor())
        {
            // The text is set without a change message and the caret is moved to the end, so the
            // field looks as if it is being typed in.
            editor->setText ("Chorus bus, second try", false);
            editor->moveCaretToEnd();
        }
    }

    // Set by main once the service has started; the show functions script their replies through
    // it, so they must run only after that.
    DevService* localService = nullptr;

    // One event payload in the choices[0].delta.content shape, with the text JSON-quoted so quotes
    // and newlines survive.
    juce::String delta (const juce::String& text)
    {
        return "{\"choices\":[{\"delta\":{\"content\":" + JsonText::quoted (text) + "}}]}";
    }

    // Pumps the message loop in 10 ms slices until done() holds or timeoutMs passes, and returns
    // either way.
    void pumpUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    /** Types a question into the input and presses Send, as a person would. */
    void sendTyped (TonehavenAudioProcessorEditor& e, const juce::String& chatId, const juce::String& text)
    {
        e.switchToConversation (chatId);
        // Passing true sends the change message, so the input reacts as it would to typing.
        e.getMessageInput().setText (text, true);
        e.sendMessage();
    }

    /** A question whose answer has not started yet. */
    void showThinking (TonehavenAudioProcessorEditor& e, const juce::String& chatId)
    {
        DevService::ScriptedReply waiting;
        // Headers are held back for 4 s, longer than the 1.1 s main lets the window settle, so the
        // picture is taken while the answer has not started. The default handler answers after
        // that.
        waiting.delayBeforeHeadersMs = 4000;
        waiting.useDefaultHandler = true;
        localService->script ("/api/chat", waiting);
        sendTyped (e, chatId, reviewQuestion);
    }

    /** A new question whose answer is arriving, cut off inside a table row. */
    void showStreaming (TonehavenAudioProcessorEditor& e, const juce::String& chatId)
    {
        juce::StringArray events;
        const juce::String answer (streamingAnswer);
        // Cuts the answer into 37-character deltas, and substring clamps the final end: a
        // 300-character text would give nine events, the last one 4 characters long.
        for (int i = 0; i < answer.length(); i += 37)
            events.add (delta (answer.substring (i, i + 37)));
        auto reply = DevService::ScriptedReply::eventStream (events, false);
        reply.chunks.push_back ({ "", 4000 }); // the rest never comes while the picture is taken
        localService->script ("/api/chat", reply);
        sendTyped (e, chatId, streamingQuestion);
        // Waits up to 4 s until all scripted text is shown, then scrolls so the cut-off row is in
        // view.
        pumpUntil ([&e] { return e.getChatView().getMessages().getLast().text.endsWith ("-14.6 LU"); }, 4000);
        e.getChatView().scrollToBottom();
    }

    /** An answer that failed: its text and the Retry control under it. */
    void showFailed (TonehavenAudioProcessorEditor& e, const juce::String& chatId)
    {
        // The next /api/chat request is answered with status 403, and the wait lasts until the
        // editor stops generating, or 4 s.
        localService->scriptStatuses ("/api/chat", { 403 });
        sendTyped (e, chatId, streamingQuestion);
        pumpUntil ([&e] { return ! e.isGeneratingResponse(); }, 4000);
        e.getChatView().scrollToBottom();
    }

    /** The last question taken back into the input to be edited. */
    void showEditing (TonehavenAudioProcessorEditor& e, const juce::String& chatId)
    {
        e.switchToConversation (chatId);
        const auto& messages = e.getConversationManager().getMessageHistory (chatId);
        // Walks backwards, so the last user message is the one taken. A conversation with no user
        // message is left unchanged.
        for (int i = messages.size(); --i >= 0;)
            if (messages[i].role == "user")
            {
                // Hands over the message's text together with its index in the history.
                e.populateInputBarForEdit (messages[i].content, i);
                break;
            }
    }

    /** Starting a new chat while an answer is being written asks first. */
    void showDialog (TonehavenAudioProcessorEditor& e, const juce::String& chatId)
    {
        // showThinking leaves an answer pending for 4 s, so the New Chat click arrives while that
        // answer is still being written.
        showThinking (e, chatId);
        e.getNewChatButton().triggerClick();
    }

    struct State
    {
        juce::String name;
        // Both flags are applied to the processor before the editor is made, and both default to
        // false.
        bool dark = false, shrunk = false;
        // Left empty for states that need no preparation, and main then skips the call.
        std::function<void (TonehavenAudioProcessorEditor&, const juce::String& chatId)> prepare;
    };
}

int main (int argc, char** argv)
{
    const char* const usageText = "usage: tonehaven-snapshot OUTDIR\n"
                                  "  writes one PNG of the window per state into OUTDIR\n"
                                  "  --help, -h  this text\n"
                                  "  --version   the program's version\n";
    // argv[1] decoded as UTF-8, or empty; it is checked as an option first and otherwise used as
    // the output folder.
    const auto first = argc > 1 ? juce::String::fromUTF8 (argv[1]) : juce::String();
    if (argc == 2 && (first == "--help" || first == "-h"))
        return (std::cout << usageText) ? 0 : 1;
    if (argc == 2 && first == "--version")
        return (std::cout << "tonehaven-snapshot " << UpdateChecker::buildVersion << "\n") ? 0 : 1;
    // Any other argument count, or any argument starting with a dash, is a usage error with exit
    // 2. A lone "-" is taken as a folder name.
    if (argc != 2 || (first.startsWithChar ('-') && first != "-"))
    {
        if (argc == 2)
            std::cerr << "tonehaven-snapshot: unknown option " << first << "\n";
        std::cerr << usageText;
        return 2;
    }

    // A relative path resolves against the working directory, and createDirectory also succeeds
    // when the folder already exists.
    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (first);
    if (! outDir.createDirectory())
    {
        std::cerr << "tonehaven-snapshot: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    // Made before JUCE starts and destroyed after the inner block ends, so the scratch folder
    // outlives the editor, the service and the JUCE initialiser.
    ScratchProfile scratch { isolateProfile() };
    if (scratch.home == juce::File())
    {
        std::cerr << "tonehaven-snapshot: cannot make a scratch profile folder\n";
        return 1;
    }
    const auto& home = scratch.home;
    // Installed only once the scratch folder exists, so an interrupt after this point still ends
    // through main's return and the folder's removal.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
    int failures = 0;
    {
        // JUCE's GUI state lives only in this block; the service, the editors and every
        // message-loop pump are used inside it.
        juce::ScopedJuceInitialiser_GUI juce;
        DevService service;
        if (! service.start())
        {
            std::cerr << "tonehaven-snapshot: cannot start the local service on loopback\n";
            return 1;
        }
        localService = &service;
        auto settings = ServiceEndpoints::builtIn();
        // The web, site and auth origins all point at the local service, so sign-in and page
        // requests go to it.
        settings.webOrigin = settings.siteOrigin = settings.authBaseUrl = service.getOrigin();
        settings.authPublicKey = LocalAuthService::defaultPublicKey;
        ServiceEndpoints::setOverrides (settings);
        const auto chatId = writeSampleConversations();
        const auto storeTemplate = home.getChildFile ("store-template");
        // The freshly written store is copied aside once, and after each state the store is
        // replaced from this copy.
        PlatformPaths::conversationStoreDir().copyDirectoryTo (storeTemplate);

        auto showChat = [] (TonehavenAudioProcessorEditor& e, const juce::String& id) { e.switchToConversation (id); };
        // The pictures of these states get the frame- prefix, because none of these names starts
        // with a prefix the later check excludes.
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
                  // A position far beyond the content; the viewport clamps it, so the list shows
                  // its end.
                  e.getSidebarViewport().setViewPosition (0, 100000);
                  // Hovers the last row only when there are more than three rows.
                  if (auto rows = e.getSidebarRows(); rows.size() > 3)
                      rows.getLast()->instantHover();
              } },
            { "sidebar-rename-light", false, false, showRename },
            { "sidebar-rename-dark", true, false, showRename },
            { "sidebar-scrolled-dark", true, false, [] (TonehavenAudioProcessorEditor& e, const juce::String& id)
              {
                  e.switchToConversation (id);
                  e.getSidebarViewport().setViewPosition (0, 100000);
              } },
        };

        // Copied into a vector so the generated states can be appended; the order of this list is
        // the order the pictures are taken.
        std::vector<State> all (std::begin (states), std::end (states));
        for (auto dark : { false, true })
            for (auto shrunk : { false, true })
            {
                // Each of the nine chat states is made in all four theme and size combinations, 36
                // pictures in all.
                const juce::String suffix = juce::String (shrunk ? "shrunk-" : "normal-") + (dark ? "dark" : "light");
                all.push_back ({ "chat-markdown-" + suffix, dark, shrunk, [] (TonehavenAudioProcessorEditor& e, const juce::String&) { showReviewAnswer (e, false); } });
                all.push_back ({ "chat-markdown-end-" + suffix, dark, shrunk, [] (TonehavenAudioProcessorEditor& e, const juce::String&) { showReviewAnswer (e, true); } });
                all.push_back ({ "chat-streaming-" + suffix, dark, shrunk, showStreaming });
                all.push_back ({ "chat-thinking-" + suffix, dark, shrunk, showThinking });
                all.push_back ({ "chat-error-retry-" + suffix, dark, shrunk, showFailed });
                all.push_back ({ "chat-editing-" + suffix, dark, shrunk, showEditing });
                all.push_back ({ "chat-dialog-" + suffix, dark, shrunk, showDialog });
                all.push_back ({ "chat-long-middle-" + suffix, dark, shrunk, [] (TonehavenAudioProcessorEditor& e, const juce::String& id) { showLongConversation (e, id, true); } });
                all.push_back ({ "chat-scroll-button-" + suffix, dark, shrunk, [] (TonehavenAudioProcessorEditor& e, const juce::String& id) { showLongConversation (e, id, false); } });
            }

        // The other modules' states come in light and dark only, always at normal size.
        for (const auto& named : SnapshotAttachments::makeStates (home.getChildFile ("samples")))
            for (auto dark : { false, true })
                all.push_back ({ "attach-" + named.name + (dark ? "-dark" : "-light"), dark, false, named.prepare });
        for (const auto& named : SnapshotListen::makeStates())
            for (auto dark : { false, true })
                all.push_back ({ "listen-" + named.name + (dark ? "-dark" : "-light"), dark, false, named.prepare });

        // Trending builds its own picture names, with the theme folded in.
        for (const auto& named : SnapshotTrending::makeStates (service))
            for (auto dark : { false, true })
                all.push_back ({ SnapshotTrending::pictureName (named.name, dark), dark, false, named.prepare });

        for (const auto& named : SnapshotUpdates::makeStates())
            for (auto dark : { false, true })
                all.push_back ({ "update-" + named.name + (dark ? "-dark" : "-light"), dark, false, named.prepare });

        for (const auto& named : SnapshotSignIn::makeStates())
            for (auto dark : { false, true })
                all.push_back ({ "signin-" + named.name + (dark ? "-dark" : "-light"), dark, false, named.prepare });

        for (auto& state : all)
        {
            // Interrupted: stop between pictures; the scratch profile goes with main's end.
            if (interrupted.load())
                break;
            // A new processor and editor for each state, so no state sees another's UI state.
            auto processor = std::make_unique<TonehavenAudioProcessor>();
            processor->setApiKey (DevService::defaultDevToken);
            processor->setUIThemeIsDark (state.dark);
            processor->setUIShrunk (state.shrunk);
            // Round-trips the processor's state through getStateInformation and
            // setStateInformation before any editor exists, so the theme and size arrive the way a
            // restored session carries them.
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            processor->setStateInformation (saved.getData(), (int) saved.getSize());
            if (auto* session = processor->getLicenseManager())
            {
                // Each state starts signed in with a test session and profile; the sign-in states
                // sign out themselves.
                session->setSessionForTesting ("snapshot-session");
                session->setProfileForTesting ("mia@example.com", "Mia Hartmann", {});
            }

            {
                TonehavenAudioProcessorEditor editor (*processor);
                if (state.prepare)
                    state.prepare (editor, chatId);
                // Let fades finish; the update overlay's pictures are shown without one.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (state.name.startsWith ("update-") ? 300 : 1100);

                // Chat, attachment, listen, update and trending pictures are named after the state
                // alone, and all others get the frame- prefix.
                const bool framed = ! state.name.startsWith ("chat-") && ! state.name.startsWith ("attach-")
                                    && ! state.name.startsWith ("listen-") && ! state.name.startsWith ("update-")
                                    && ! SnapshotTrending::isPictureName (state.name);
                const auto file = outDir.getChildFile ((framed ? "frame-" : "") + state.name + ".png");
                // Prints the path and pixel size of each picture written. A failed write is
                // counted, and the loop goes on to the next state.
                if (writePng (editor, file))
                    std::cout << file.getFullPathName() << " " << editor.getWidth() << "x" << editor.getHeight() << "\n";
                else
                {
                    std::cerr << "tonehaven-snapshot: cannot write " << file.getFullPathName() << "\n";
                    ++failures;
                }
            }
            // Runs after the editor's scope has closed and before the processor is destroyed.
            SnapshotUpdates::release();
            processor.reset();
            // Cleared so nothing scripted for this state answers a request in the next one.
            service.clearScripts();
            // Each state starts from the sample conversations, not from the previous state's turn.
            PlatformPaths::conversationStoreDir().deleteRecursively();
            storeTemplate.copyDirectoryTo (PlatformPaths::conversationStoreDir());
            // Consent and sign-in files are removed, so the next state starts without them.
            PlatformPaths::consentFile().deleteFile();
            SnapshotSignIn::clearSession();
        }
        // The overrides are cleared and the service stopped while JUCE is still initialised.
        ServiceEndpoints::clearOverrides();
        service.stop();
    }
    // Returns 130, the usual shell status for an interrupted program; otherwise 1 if any picture
    // failed to write.
    if (interrupted.load())
        return 130;
    return failures == 0 ? 0 : 1;
}
