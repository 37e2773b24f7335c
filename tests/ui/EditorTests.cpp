/*
 * Drives a fully opened editor from the EditorTest fixture and checks its frame sizes,
 * conversation handling, saving and profile label. The fixture opens the editor with two flags,
 * the second choosing the shrunk size. Some tests write three conversations to the platform store
 * before opening. storedIds reads the store back with a separate manager to see what reached disk.
 * Button presses go through click, which pumps the loop briefly so that posted reactions land
 * before the checks. Dialogs are answered through the fixture.
 */
#include "UiTestSupport.h"

#include "plugin/chat/ChatSession.h"
#include "store/PlatformPaths.h"
#include "support/MessageLoop.h"
#include "trending/TrendingView.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/editor/ChatItemComponent.h"
#include "ui/look/IconButton.h"
#include "ui/editor/NewChatButtonWithBackground.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/look/Theme.h"

using uitest::EditorTest;

namespace
{
    // Loads the store folder into a new manager, separate from the editor's, so only ids written
    // to disk are returned.
    std::vector<juce::String> storedIds()
    {
        ConversationManager store;
        store.loadFromStore (PlatformPaths::conversationStoreDir(), {});
        std::vector<juce::String> ids;
        for (auto* c : store.getAllConversations())
            ids.push_back (c->id);
        return ids;
    }

    /** Three saved conversations, the newest last in the returned list. */
    std::vector<juce::String> saveThreeConversations()
    {
        // The injected clock moves forward 1000 ms on each read, so each conversation is newer
        // than the one before and the sidebar order is fixed.
        juce::int64 now = 1700000000000;
        ConversationManager store ([&now] { return now += 1000; });
        std::vector<juce::String> ids;
        for (auto* title : { "Oldest", "Middle", "Newest" })
        {
            auto id = store.createConversation (title);
            store.addMessage (id, "user", juce::String ("About ") + title);
            ids.push_back (id);
        }
        // The newest conversation is made current before saving, so the editor opens with it
        // selected.
        store.setCurrentConversation (ids.back());
        EXPECT_TRUE (store.saveToStore (PlatformPaths::conversationStoreDir()));
        return ids;
    }

    bool contains (const std::vector<juce::String>& ids, const juce::String& id)
    {
        return std::find (ids.begin(), ids.end(), id) != ids.end();
    }

    // triggerClick posts its work to the message loop, so 20 ms of pumping lets the handler run
    // before the caller checks.
    void click (juce::Button& b)
    {
        b.triggerClick();
        testsupport::pump (20);
    }
}

using EditorFrame = EditorTest;

// The normal size is 1296x838 and the shrunk size is 1036x670, each with fixed panel bounds. The
// shrunk chat view is the normal one scaled by 0.8 and rounded down: 323 → 258, 40 → 32, 910 →
// 728, 619 → 495.
TEST_F (EditorFrame, OpensAtTheSavedSizeWithTheLaidOutPanels)
{
    auto& e = open (false, false);
    EXPECT_EQ (e.getWidth(), 1296);
    EXPECT_EQ (e.getHeight(), 838);
    EXPECT_EQ (e.getChatView().getBounds(), juce::Rectangle<int> (323, 40, 910, 619));
    EXPECT_EQ (e.getSidebarViewport().getBounds(), juce::Rectangle<int> (15, 230, 240, 533));
    close();

    auto& shrunk = open (false, true);
    EXPECT_EQ (shrunk.getWidth(), 1036);
    EXPECT_EQ (shrunk.getHeight(), 670);
    EXPECT_EQ (shrunk.getChatView().getBounds(), juce::Rectangle<int> (258, 32, 728, 495));
}

TEST_F (EditorFrame, InputPlaceholderIsEighteenPointInBothSizes)
{
    // Like the field's own 16 pt text, the placeholder's size is not scaled with the window.
    for (bool shrunk : { false, true })
    {
        auto& e = open (false, shrunk);
        EXPECT_FLOAT_EQ (e.getPlaceholderLabel().getFont().getHeightInPoints(), 18.0f) << (shrunk ? "shrunk" : "normal");
        close();
    }
    auto& e = open (false, false);
    // Switching size on an open editor must not rescale the placeholder either.
    click (e.getSizeToggle());
    EXPECT_FLOAT_EQ (e.getPlaceholderLabel().getFont().getHeightInPoints(), 18.0f);
}

// The size toggle is ignored while an answer is being generated; cancelling the answer makes it
// work again. The shrunk flag is stored on the processor.
TEST_F (EditorFrame, SizeToggleSwitchesSizeUnlessAnAnswerIsBeingMade)
{
    auto& e = open();
    click (e.getSizeToggle());
    EXPECT_EQ (e.getWidth(), 1036);
    EXPECT_TRUE (processor->getUIShrunk());

    beginAnswerThatWaits (e);
    click (e.getSizeToggle());
    EXPECT_EQ (e.getWidth(), 1036);
    e.cancelAIResponse();

    click (e.getSizeToggle());
    EXPECT_EQ (e.getWidth(), 1296);
    EXPECT_FALSE (processor->getUIShrunk());
}

// Minimising from the shrunk size leaves a 192x80 header: the sidebar and chat are hidden, the
// icon and tooltip switch to the restore form, and the button stays inside. The size toggle
// restores the shrunk size. Minimising from the normal size gives a larger 241x100 header, and
// pressing minimise again brings back the normal size.
TEST_F (EditorFrame, MinimiseShrinksToTheHeaderAndTheSizeToggleRestores)
{
    auto& e = open (false, true);
    click (e.getMinimiseButton());
    EXPECT_EQ (e.getBounds().getWidth(), 192);
    EXPECT_EQ (e.getHeight(), 80);
    EXPECT_TRUE (e.isMinimisedState());
    EXPECT_EQ (e.getMinimiseButton().getIcon(), "minimize_up.svg");
    EXPECT_EQ (e.getMinimiseButton().getTooltip(), "Maximize");
    EXPECT_FALSE (e.getSidebarViewport().isVisible());
    EXPECT_FALSE (e.getChatView().isVisible());
    EXPECT_LE (e.getMinimiseButton().getRight(), 192);

    click (e.getSizeToggle());
    EXPECT_FALSE (e.isMinimisedState());
    EXPECT_EQ (e.getWidth(), 1036);
    EXPECT_EQ (e.getMinimiseButton().getIcon(), "minimize_right.svg");
    EXPECT_TRUE (e.getSidebarViewport().isVisible());

    click (e.getSizeToggle());
    click (e.getMinimiseButton());
    EXPECT_EQ (e.getWidth(), 241);
    EXPECT_EQ (e.getHeight(), 100);
    click (e.getMinimiseButton());
    EXPECT_EQ (e.getWidth(), 1296);
}

// The toggle is enlarged so that its icon covers enough pixels to count. In light it draws in the
// light theme's default icon colour. After the press it draws white with none of that colour left,
// and the dark choice is stored on the processor.
TEST_F (EditorFrame, ThemeToggleRetintsTheHeaderIconsAndIsRemembered)
{
    auto& e = open();
    auto& toggle = e.getThemeToggle();
    EXPECT_EQ (toggle.getIcon(), "dark_switch.svg");
    EXPECT_EQ (toggle.getTooltip(), "Dark mode");
    toggle.setSize (120, 120);
    const auto light = uitest::snapshot (toggle);
    EXPECT_GT (uitest::countPixelsNear (light, ZozereDidadi::Light.iconDefault), 20);

    click (toggle);
    EXPECT_TRUE (processor->getUIThemeIsDark());
    EXPECT_EQ (ZozereDidadi::getCurrentTheme(), ThemeType::Dark);
    EXPECT_EQ (toggle.getIcon(), "light_switch.svg");
    EXPECT_EQ (toggle.getTooltip(), "Light mode");
    toggle.setSize (120, 120);
    const auto dark = uitest::snapshot (toggle);
    EXPECT_GT (uitest::countPixelsNear (dark, juce::Colours::white), 20);
    EXPECT_EQ (uitest::countPixelsNear (dark, ZozereDidadi::Light.iconDefault), 0);
}

using EditorConversations = EditorTest;

// Switching away from a new chat with no messages deletes it, so only the second conversation is
// left.
TEST_F (EditorConversations, AnUntouchedNewChatIsDeletedWhenLeft)
{
    auto& e = open();
    auto& store = e.getConversationManager();
    ASSERT_EQ (store.getAllConversations().size(), 1u);
    const auto first = store.getCurrentConversationId();

    const auto second = store.createConversation ("Second");
    e.switchToConversation (second);
    EXPECT_EQ (store.getCurrentConversationId(), second);
    EXPECT_EQ (store.findConversationById (first), nullptr);
    EXPECT_EQ (store.getAllConversations().size(), 1u);
}

// A typed draft keeps the first chat alive when a new one is made, and the input is cleared for
// the new chat. An attached image keeps the second chat alive through the next new chat.
TEST_F (EditorConversations, ANewChatWithADraftOrAChipSurvivesBeingLeft)
{
    auto& e = open();
    auto& store = e.getConversationManager();
    const auto withDraft = store.getCurrentConversationId();
    e.getMessageInput().setText ("half a question", false);

    e.createNewConversation();
    const auto withChip = store.getCurrentConversationId();
    EXPECT_NE (withChip, withDraft);
    EXPECT_NE (store.findConversationById (withDraft), nullptr);
    EXPECT_TRUE (e.getMessageInput().isEmpty());

    // A temporary file stands in for the image; only its presence as an attachment matters here.
    auto image = juce::File::createTempFile (".png");
    image.replaceWithText ("x");
    e.getChatSession().getAttachments().addImage (withChip, image, image.getFileName());
    e.createNewConversation();
    EXPECT_NE (store.findConversationById (withChip), nullptr);

    // Coming back restores the draft; a removed chip no longer keeps an empty chat alive.
    e.switchToConversation (withDraft);
    EXPECT_EQ (e.getMessageInput().getText(), "half a question");
    e.getUploadsForConversation (withChip).getFirst()->isRemoved = true;
    EXPECT_TRUE (e.isConversationEmpty (withChip));
    image.deleteFile();
}

// The button creates nothing while the current conversation is empty. Once it holds a message, the
// next press creates a second conversation and selects it.
TEST_F (EditorConversations, NewChatOnAnEmptyConversationReusesIt)
{
    auto& e = open();
    auto& store = e.getConversationManager();
    const auto only = store.getCurrentConversationId();
    click (e.getNewChatButton());
    click (e.getNewChatButton());
    EXPECT_EQ (store.getAllConversations().size(), 1u);
    EXPECT_EQ (store.getCurrentConversationId(), only);

    store.addMessage (only, "user", "hello");
    click (e.getNewChatButton());
    EXPECT_EQ (store.getAllConversations().size(), 2u);
    EXPECT_NE (store.getCurrentConversationId(), only);
}

// Row 0 is the pinned trending entry. Conversations follow newest first, so ids[2] is row 1 and
// selected, and ids[0] comes last. Rows are 225 wide and start 43 pixels apart. Selecting a
// conversation row loads its messages, and selecting row 0 shows trending and makes the chat panel
// inactive.
TEST_F (EditorConversations, SidebarListsTrendingFirstThenNewestConversations)
{
    const auto ids = saveThreeConversations();
    auto& e = open();
    auto rows = e.getSidebarRows();
    ASSERT_EQ (rows.size(), 4);
    EXPECT_EQ (rows[0]->getConversationId(), TonehavenAudioProcessorEditor::trendingRowId);
    EXPECT_EQ (rows[0]->getTitle(), "Top Trending");
    EXPECT_TRUE (rows[0]->isPinned());
    EXPECT_EQ (rows[1]->getConversationId(), ids[2]);
    EXPECT_EQ (rows[3]->getConversationId(), ids[0]);
    EXPECT_TRUE (rows[1]->isSelected());
    EXPECT_FALSE (rows[2]->isSelected());
    EXPECT_EQ (rows[1]->getWidth(), 225);
    EXPECT_EQ (rows[2]->getY() - rows[1]->getY(), 43);

    e.selectChatItem (*rows[3]);
    EXPECT_EQ (e.getConversationManager().getCurrentConversationId(), ids[0]);
    EXPECT_FALSE (e.getChatView().getMessages().isEmpty());
    EXPECT_EQ (e.getChatView().getMessages().getFirst().text, "About Oldest");

    e.selectChatItem (*e.getSidebarRows()[0]);
    EXPECT_TRUE (e.getTrendingView().isVisible());
    EXPECT_FALSE (e.isChatPanelActive());
    EXPECT_TRUE (e.getSidebarRows()[0]->isSelected());
}

// The delete button asks through a dialog. A no keeps the conversation. A yes removes it from the
// manager and from disk at once and drops its row, leaving the trending row and two conversations.
// The row is looked up again before the second press.
TEST_F (EditorConversations, DeletingFromTheSidebarAsksThenDeletesAndSaves)
{
    const auto ids = saveThreeConversations();
    auto& e = open();
    auto* row = e.getSidebarRows()[2];
    ASSERT_EQ (row->getConversationId(), ids[1]);

    click (row->getDeleteButton());
    answerDialog (false);
    EXPECT_NE (e.getConversationManager().findConversationById (ids[1]), nullptr);

    click (e.getSidebarRows()[2]->getDeleteButton());
    answerDialog (true);
    EXPECT_EQ (e.getConversationManager().findConversationById (ids[1]), nullptr);
    EXPECT_FALSE (contains (storedIds(), ids[1]));
    EXPECT_EQ (e.getSidebarRows().size(), 3);
}

// Confirming clear-all empties the store, hides the chat view and leaves only the trending row.
TEST_F (EditorConversations, ClearAllAsksThenLeavesNoSelection)
{
    saveThreeConversations();
    auto& e = open();
    e.clearAllChats();
    answerDialog (true);
    EXPECT_TRUE (e.getConversationManager().getAllConversations().empty());
    EXPECT_FALSE (e.isChatPanelActive());
    EXPECT_FALSE (e.getChatView().isVisible());
    EXPECT_EQ (e.getSidebarRows().size(), 1);
}

// Return commits the trimmed text and Escape discards the edit. A blank title is refused, so after
// all three cases the title is still the first trimmed one. Each case waits, for up to 5 seconds,
// for the row to leave rename mode, and looks the row up afresh.
TEST_F (EditorConversations, InlineRenameCommitsOnReturnOnly)
{
    const auto ids = saveThreeConversations();
    auto& e = open();
    auto* row = e.getSidebarRows()[1];

    struct Case { const char* typed; juce::KeyPress key; const char* expectedTitle; };
    const Case cases[] = {
        { "  Vocal chain  ", juce::KeyPress (juce::KeyPress::returnKey), "Vocal chain" },
        { "Something else", juce::KeyPress (juce::KeyPress::escapeKey), "Vocal chain" },
        { "   ", juce::KeyPress (juce::KeyPress::returnKey), "Vocal chain" },
    };
    for (auto& c : cases)
    {
        row = e.getSidebarRows()[1];
        row->startInlineEdit();
        ASSERT_NE (row->getInlineEditor(), nullptr);
        row->getInlineEditor()->setText (c.typed);
        row->getInlineEditor()->keyPressed (c.key);
        ASSERT_TRUE (testsupport::runUntil ([row] { return ! row->isRenaming(); }, 5000)) << c.typed;
        EXPECT_EQ (e.getConversationManager().findConversationById (ids[2])->title, c.expectedTitle) << c.typed;
        EXPECT_EQ (row->getTitle(), c.expectedTitle) << c.typed;
    }
    // A typed title does not move the conversation up the list.
    EXPECT_EQ (e.getSidebarRows()[1]->getConversationId(), ids[2]);
}

// While an answer is pending, selecting another row opens a confirmation and keeps the current
// conversation. A yes switches to the oldest conversation and stops the answer.
TEST_F (EditorConversations, SwitchingWhileAnAnswerIsMadeAsksFirst)
{
    const auto ids = saveThreeConversations();
    auto& e = open();
    beginAnswerThatWaits (e);
    e.selectChatItem (*e.getSidebarRows()[3]);
    EXPECT_NE (dialog(), nullptr);
    EXPECT_EQ (e.getConversationManager().getCurrentConversationId(), ids[2]);

    answerDialog (true);
    EXPECT_EQ (e.getConversationManager().getCurrentConversationId(), ids[0]);
    EXPECT_FALSE (e.isGeneratingResponse());
}

// A message is added first, so new chat cannot just reuse the current conversation. After the long
// press opens trending, the next click is swallowed and creates nothing; only the click after it
// adds a conversation.
TEST_F (EditorConversations, LongPressOnNewChatShowsTrendingAndSwallowsItsClick)
{
    auto& e = open();
    auto& store = e.getConversationManager();
    store.addMessage (store.getCurrentConversationId(), "user", "hello");
    e.getNewChatButton().fireLongPressForTesting();
    EXPECT_TRUE (e.getTrendingView().isVisible());
    EXPECT_FALSE (e.isChatPanelActive());
    click (e.getNewChatButton());
    EXPECT_EQ (store.getAllConversations().size(), 1u);
    click (e.getNewChatButton());
    EXPECT_EQ (store.getAllConversations().size(), 2u);
}

using EditorSaving = EditorTest;

// The first tick saves the dirty store at once. A second change right after is left dirty, because
// the five-second interval has not passed.
TEST_F (EditorSaving, TheTimerSavesAtMostOnceInFiveSeconds)
{
    auto& e = open();
    auto& store = e.getConversationManager();
    const auto id = store.getCurrentConversationId();
    store.addMessage (id, "user", "first");
    EXPECT_TRUE (e.isConversationsDirty());
    e.runTimerTick();
    EXPECT_FALSE (e.isConversationsDirty());
    EXPECT_TRUE (contains (storedIds(), id));

    store.addMessage (id, "user", "second");
    e.runTimerTick();
    EXPECT_TRUE (e.isConversationsDirty());
}

// Closing writes the store without waiting for the interval, and a fresh manager reads the message
// back.
TEST_F (EditorSaving, ClosingTheWindowSavesUnconditionally)
{
    auto& e = open();
    auto& store = e.getConversationManager();
    const auto id = store.getCurrentConversationId();
    store.addMessage (id, "user", "keep me");
    close();

    ConversationManager reloaded;
    reloaded.loadFromStore (PlatformPaths::conversationStoreDir(), {});
    auto* conversation = reloaded.getConversation (id);
    ASSERT_NE (conversation, nullptr);
    ASSERT_EQ (conversation->messages.size(), 1);
    EXPECT_EQ (conversation->messages.getFirst().content, "keep me");
}

using EditorProfile = EditorTest;

// The label shows the email when the profile has only that, a fallback word when the profile is
// blank, and a signed-out text after signOut.
TEST_F (EditorProfile, NameLabelFollowsTheSession)
{
    auto& e = open (true);
    auto* session = processor->getLicenseManager();
    EXPECT_EQ (e.getNameLabel().getText(), "Ana Lima");
    session->setProfileForTesting ("ana@example.com", {}, {});
    EXPECT_EQ (e.getNameLabel().getText(), "ana@example.com");
    session->setProfileForTesting ({}, {}, {});
    EXPECT_EQ (e.getNameLabel().getText(), "User");
    session->signOut();
    EXPECT_EQ (e.getNameLabel().getText(), "Not signed in");
}

// When signed in, the editor opens on the trending panel with its row selected.
TEST_F (EditorProfile, SignedInUsersSeeTheTrendingPanelFirst)
{
    auto& e = open (true);
    EXPECT_TRUE (e.getTrendingView().isVisible());
    EXPECT_FALSE (e.isChatPanelActive());
    EXPECT_TRUE (e.getSidebarRows()[0]->isSelected());
}
