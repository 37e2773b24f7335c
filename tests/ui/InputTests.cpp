/*
 * Tests the chat input bar in three layers. The first is InputLineMode's pure rules, which choose
 * a one-line or multi-line look and place the field and its placeholder. The second is
 * ScriptRunFonts, which splits text into script runs and picks an installed font family for each
 * run. The third is the live editor, driven through the InputBar fixture, which swaps the
 * controller's clock and scheduler for a counter and a list of pending calls. Debounce,
 * send-interval and warning timing therefore move only when a test calls advance(), while the
 * field's own posted messages still need the message loop pumped.
 */
#include "UiTestSupport.h"

#include "support/MessageLoop.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/input/InputBarController.h"
#include "ui/input/InputLineMode.h"
#include "ui/input/ScriptRunFonts.h"

#include <set>
#include <vector>

namespace
{
    using Settings = InputLineMode::Settings;

    // The field's two looks: one line, or lines with scroll bars and a top margin while short.
    const Settings oneLineLook { false, false, 0, 8, 0 };
    // The short and long multi-line looks differ only in the last value, the top margin that three
    // or more lines drop.
    const Settings shortMultiLineLook { true, true, 8, 8, 8 };
    const Settings longMultiLineLook { true, true, 8, 8, 0 };
}

//==============================================================================
TEST (InputLineRule, TextWidthFieldWidthAndLineBreaksPickTheLook)
{
    struct Case
    {
        const char* name;
        const char* text;
        float textWidth;
        int fieldWidth;
        Settings expected;
    };
    // A 400-wide field leaves 400 - 80 = 320 for one line, so a text width of 320 fits and 320.5
    // does not. A 60-wide field leaves -20, so even a width of 1 needs lines. One break gives the
    // short multi-line look, and two breaks, which make three lines, give the long one.
    const Case cases[] = {
        { "empty text is one line whatever its width", "", 5000.0f, 400, oneLineLook },
        { "exactly field width - 80 still fits", "hello", 320.0f, 400, oneLineLook },
        { "just past field width - 80", "hello", 320.5f, 400, shortMultiLineLook },
        { "a line break forces lines", "a\nb", 10.0f, 400, shortMultiLineLook },
        { "three lines lose the top margin", "a\nb\nc", 10.0f, 400, longMultiLineLook },
        { "a narrow field has no room at all", "x", 1.0f, 60, shortMultiLineLook },
    };
    for (auto& c : cases)
        EXPECT_EQ (InputLineMode::decide (c.text, c.textWidth, c.fieldWidth), c.expected) << c.name;
}

// Traced for the normal one-line case: 12 + (79 - 24 - 30) / 2 is 12 + 12 with integer division,
// and adding 1 and 5 gives y = 30. In the normal multi-line case, 12 + 1 = 13.
TEST (InputLineRule, PlacementFollowsTheScaleAndTheLook)
{
    // By hand: s = 0.75 gives 40s = 30, 70s = 52, 16s = 12, 106s = 79, 7s = 5, 8s = 6;
    // s = 0.6 gives 40s = 24, 70s = 42, 16s = 9, 106s = 63, 7s = 4, 8s = 4.
    struct Case
    {
        const char* name;
        bool shrunk, multiLine;
        juce::Rectangle<int> field, placeholder;
    };
    const Case cases[] = {
        { "normal, one line: 12 + (79 - 24 - 30) / 2 + 1 + 5", false, false, { 76, 30, 757, 30 }, { 71, 24, 762, 30 } },
        { "normal, lines: 12 + (79 - 24 - 52) / 2", false, true, { 76, 13, 757, 52 }, { 71, 7, 762, 52 } },
        { "shrunk, one line: 9 + (63 - 18 - 24) / 2 + 1", true, false, { 60, 20, 600, 24 }, { 56, 20, 604, 24 } },
        { "shrunk, lines: 9 + (63 - 18 - 42) / 2", true, true, { 60, 10, 600, 42 }, { 56, 10, 604, 42 } },
    };
    // The case's own x and width go in, so only the vertical placement and the placeholder's
    // offset are checked. The placeholder starts 7s to the left (5 or 4) and is that much wider.
    for (auto& c : cases)
    {
        const int x = c.field.getX(), width = c.field.getWidth();
        const auto p = InputLineMode::place (c.shrunk, c.multiLine, x, width);
        EXPECT_EQ (p.field, c.field) << c.name;
        EXPECT_EQ (p.placeholder, c.placeholder) << c.name;
    }
}

//==============================================================================
TEST (InputScriptRuns, TextSplitsIntoRunsThatKeepTheFieldFontOrNeedAScriptFace)
{
    struct Case
    {
        const char* name;
        juce::String text;
        std::vector<ScriptRunFonts::Run> expected;
    };
    const auto arabic = juce::String (juce::CharPointer_UTF8 ("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"));   // مرحبا
    const auto hebrew = juce::String (juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"));           // שלום
    const auto kanji = juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac"));                    // 日本
    const auto kana = juce::String (juce::CharPointer_UTF8 ("\xe3\x81\xa8\xe3\x83\x86"));                     // とテ
    const auto hangul = juce::String (juce::CharPointer_UTF8 ("\xed\x95\x9c"));                               // 한
    const auto thai = juce::String (juce::CharPointer_UTF8 ("\xe0\xb8\x81"));                                 // ก
    const auto devanagari = juce::String (juce::CharPointer_UTF8 ("\xe0\xa4\x95"));                           // क
    const auto malayalam = juce::String (juce::CharPointer_UTF8 ("\xe0\xb4\x95"));                            // ക
    const auto armenian = juce::String (juce::CharPointer_UTF8 ("\xd4\xb1"));                                 // U+0531
    const auto latinKept = juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x80\x94 \xe1\xba\xbf \xe2\x86\x92 \xd0\x96")); // é — ế → Ж

    // Text that keeps the field font stays in one run, even across Latin, Cyrillic and
    // punctuation. Neighbouring characters that need a script face merge into one run whose flags
    // are OR'd together, and Devanagari and Malayalam share the one indic flag.
    const Case cases[] = {
        { "Latin around Arabic", "Mix the " + arabic + " vocals",
          { { "Mix the ", true, 0 }, { arabic, false, ScriptRunFonts::arabic }, { " vocals", true, 0 } } },
        { "Latin, Cyrillic, dashes, arrows and Vietnamese stay in one run", latinKept, { { latinKept, true, 0 } } },
        { "adjacent scripts share a run and its flags", hebrew + arabic,
          { { hebrew + arabic, false, ScriptRunFonts::hebrew | ScriptRunFonts::arabic } } },
        { "Han and kana", kanji + kana, { { kanji + kana, false, ScriptRunFonts::han | ScriptRunFonts::kana } } },
        { "Korean", hangul, { { hangul, false, ScriptRunFonts::korean } } },
        { "Thai", thai, { { thai, false, ScriptRunFonts::thai } } },
        { "Devanagari and Malayalam are both Indic", devanagari + malayalam,
          { { devanagari + malayalam, false, ScriptRunFonts::indic } } },
        { "U+0531 leaves the field font but has no script flag", armenian, { { armenian, false, 0 } } },
    };
    for (auto& c : cases)
    {
        const auto runs = ScriptRunFonts::split (c.text);
        // ASSERT on the count, so the indexed loop below never reads past the expected runs.
        ASSERT_EQ (runs.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < runs.size(); ++i)
        {
            EXPECT_EQ (runs[i].text, c.expected[i].text) << c.name << " run " << i;
            EXPECT_EQ (runs[i].keepsFieldFont, c.expected[i].keepsFieldFont) << c.name << " run " << i;
            EXPECT_EQ (runs[i].scripts, c.expected[i].scripts) << c.name << " run " << i;
        }
    }
}

// The constructor takes a predicate that says whether a family is installed, and familyFor returns
// the first installed candidate for the given flags. With neither Hebrew face present, the lookup
// falls through to DejaVu Sans at the end of the list. The kana flag puts the JP face ahead of the
// SC one.
TEST (InputScriptRuns, ARunTakesTheFirstInstalledCandidateAndLinuxFacesComeFirst)
{
    struct Case
    {
        const char* name;
        std::set<juce::String> installed;
        juce::uint32 scripts;
        const char* expected;
    };
    const Case cases[] = {
        { "Linux Arabic face", { "Noto Sans Arabic", "Geeza Pro", "DejaVu Sans" }, ScriptRunFonts::arabic, "Noto Sans Arabic" },
        { "Mac Arabic face when no Noto one", { "Geeza Pro", "Helvetica" }, ScriptRunFonts::arabic, "Geeza Pro" },
        { "Hebrew without its faces falls to the neutral list", { "Noto Sans Arabic", "DejaVu Sans" }, ScriptRunFonts::hebrew, "DejaVu Sans" },
        { "Japanese (Han with kana) takes the kana face", { "Noto Sans CJK SC", "Noto Sans CJK JP" }, ScriptRunFonts::han | ScriptRunFonts::kana, "Noto Sans CJK JP" },
        { "Korean", { "Noto Sans CJK KR" }, ScriptRunFonts::korean, "Noto Sans CJK KR" },
        { "Thai on a Mac", { "Thonburi" }, ScriptRunFonts::thai, "Thonburi" },
        { "Indic picks Devanagari's face first", { "Noto Sans Tamil", "Noto Sans Devanagari" }, ScriptRunFonts::indic, "Noto Sans Devanagari" },
        { "nothing installed", {}, ScriptRunFonts::arabic, "" },
    };
    for (auto& c : cases)
    {
        // The predicate captures the case by reference, which is fine because fonts lives only for
        // this iteration.
        ScriptRunFonts fonts ([&c] (const juce::String& family) { return c.installed.count (family) > 0; });
        EXPECT_EQ (fonts.familyFor (c.scripts), juce::String (c.expected)) << c.name;
    }

    // The Mac faces keep their order behind the Linux faces, and the list always ends in the
    // neutral faces.
    const auto arabic = ScriptRunFonts::candidateFamilies (ScriptRunFonts::arabic);
    EXPECT_LT (arabic.indexOf ("Noto Sans Arabic"), arabic.indexOf ("Geeza Pro"));
    EXPECT_LT (arabic.indexOf ("Geeza Pro"), arabic.indexOf ("Arial Unicode MS"));
    EXPECT_LT (arabic.indexOf ("Arial Unicode MS"), arabic.indexOf ("Helvetica"));
    const auto han = ScriptRunFonts::candidateFamilies (ScriptRunFonts::han);
    for (auto* mac : { "PingFang SC", "Hiragino Sans", "Heiti SC", "Arial Unicode MS", "Helvetica" })
        EXPECT_GT (han.indexOf (mac), han.indexOf ("Noto Sans CJK SC")) << mac;
    EXPECT_TRUE (han.contains ("DejaVu Sans"));
}

// The predicate counts its calls. Asking again for the same flags makes no new lookups, while a
// new combination of flags is a separate cache entry and queries again.
TEST (InputScriptRuns, TheChoiceIsCachedPerScriptCombination)
{
    int lookups = 0;
    ScriptRunFonts fonts ([&lookups] (const juce::String& family) { ++lookups; return family == "Noto Sans Hebrew"; });
    EXPECT_EQ (fonts.familyFor (ScriptRunFonts::hebrew), "Noto Sans Hebrew");
    const int afterFirst = lookups;
    EXPECT_EQ (fonts.familyFor (ScriptRunFonts::hebrew), "Noto Sans Hebrew");
    EXPECT_EQ (lookups, afterFirst);
    fonts.familyFor (ScriptRunFonts::hebrew | ScriptRunFonts::arabic);
    EXPECT_GT (lookups, afterFirst);
}

TEST (InputScriptRuns, PastedArabicGetsTheArabicFaceWhileLatinKeepsTheFieldFont)
{
    const auto arabic = juce::String (juce::CharPointer_UTF8 ("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"));
    ScriptRunFonts fonts ([] (const juce::String& family) { return family == "Noto Naskh Arabic" || family == "DejaVu Sans"; });
    // Inter is not in the predicate's set, yet the field-font runs come back as Inter, so those
    // runs take the field font without an installation check. Every run keeps the field's height
    // of 21.
    const juce::Font field ("Inter", 21.0f, juce::Font::plain);

    const auto runs = ScriptRunFonts::split ("Try " + arabic + " here");
    ASSERT_EQ (runs.size(), 3u);
    const juce::String expectedFamilies[] = { "Inter", "Noto Naskh Arabic", "Inter" };
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto font = fonts.fontFor (runs[i], field);
        EXPECT_EQ (font.getTypefaceName(), expectedFamilies[i]) << "run " << i;
        EXPECT_FLOAT_EQ (font.getHeight(), field.getHeight()) << "run " << i;
    }
}

//==============================================================================
namespace
{
    /** An editor whose input bar runs on a hand-driven clock and scheduler. */
    class InputBar : public uitest::EditorTest
    {
    protected:
        // due is a time on the fixture's own clock, in milliseconds.
        struct Pending
        {
            juce::uint32 due;
            std::function<void()> callback;
        };

        // The fake clock starts 100000 ms past the real counter, so any time read from the real
        // counter before the swap lies well in the past. From here on, scheduled callbacks are
        // only recorded, and nothing runs until advance().
        TonehavenAudioProcessorEditor& openInput (bool shrunk = false)
        {
            auto& e = open (false, shrunk);
            now = juce::Time::getMillisecondCounter() + 100000;
            controller().setClock ([this] { return now; });
            controller().setScheduler ([this] (int delayMs, std::function<void()> callback)
            {
                pending.push_back ({ now + (juce::uint32) delayMs, std::move (callback) });
            });
            return e;
        }

        ChatInputEditor& field() { return editor->getMessageInput(); }
        InputBarController& controller() { return editor->getInputBarController(); }
        juce::Label& placeholder() { return editor->getPlaceholderLabel(); }

        /** Moves the clock on and runs the delayed calls that fell due, in order. */
        void advance (int ms)
        {
            now += (juce::uint32) ms;
            for (bool ran = true; ran;)
            {
                ran = false;
                for (auto it = pending.begin(); it != pending.end(); ++it)
                    if ((juce::int32) (now - it->due) >= 0)
                    {
                        auto callback = std::move (it->callback);
                        pending.erase (it);
                        callback();
                        ran = true;
                        break;
                    }
            }
        }

        /** Replaces the text as a paste would and lets the field's change report through. */
        void typeReplacing (const juce::String& text)
        {
            // Selecting everything first makes the insert replace the whole text, as a paste over
            // a selection would.
            field().selectAll();
            field().insertTextAtCaret (text);
            settle();
        }

        /** Delivers the posted change notice, then runs the debounced report. */
        void settle()
        {
            // runUntil pumps the message loop until the field's posted notice has arrived, for at
            // most 2000. Advancing 150 lets the controller's interval pass, and
            // performDebouncedUpdate then forces the report instead of waiting for the field's own
            // timer. A failed ASSERT here ends only this helper, not the test.
            ASSERT_TRUE (testsupport::runUntil ([this] { return field().isDebouncedUpdatePending(); }, 2000));
            advance (150);
            field().performDebouncedUpdate();
        }

        /** A key as the window delivers it: the key listener first, then the field. */
        bool press (const juce::KeyPress& key)
        {
            // The || means the field sees the key only when the controller did not use it. pump(5)
            // then lets any messages the key posted run.
            const bool used = controller().keyPressed (key) || field().keyPressed (key);
            testsupport::pump (5);
            return used;
        }

        juce::String addConversationWithMessage (const juce::String& title)
        {
            auto& store = editor->getConversationManager();
            const auto id = store.createConversation (title);
            store.addMessage (id, "user", "About " + title);
            return id;
        }

        juce::uint32 now = 0;
        std::vector<Pending> pending;
    };

    /** A line of words just wider (or not) than the one-line room of a field of that width. */
    juce::String lineOfWidth (const juce::Font& font, int fieldWidth, bool pastTheRoom)
    {
        // The room is the field width less oneLineWidthMargin, 80 by the cases above, so a
        // 757-wide field leaves 677. Words are added while one more still fits, so the result fits
        // and adding " mix" does not.
        const float room = (float) (fieldWidth - InputLineMode::oneLineWidthMargin);
        juce::String text = "mix";
        while (font.getStringWidthFloat (text + " mix") <= room)
            text << " mix";
        return pastTheRoom ? text + " mix" : text;
    }
}

// 757 is the field width in the normal scale, and y 30 with height 30 is the one-line placement
// traced above.
TEST_F (InputBar, ALongLineTurnsIntoLinesAndBackWhenShortened)
{
    openInput();
    auto& f = field();
    ASSERT_EQ (f.getWidth(), 757);
    EXPECT_TRUE (controller().isSingleLine());
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (76, 30, 757, 30));

    typeReplacing (lineOfWidth (f.getFont(), f.getWidth(), false));
    EXPECT_TRUE (controller().isSingleLine());
    EXPECT_FALSE (f.isMultiLine());

    // Through the real debounce timer this time.
    f.moveCaretToEnd();
    // This time there is no settle(). advance(150) moves only the fake clock, and runUntil waits
    // for the field's real debounce timer to deliver the report.
    f.insertTextAtCaret (" mix");
    advance (150);
    ASSERT_TRUE (testsupport::runUntil ([this] { return ! controller().isSingleLine(); }, 2000));
    EXPECT_TRUE (f.isMultiLine());
    EXPECT_EQ (f.getLineSettings(), shortMultiLineLook);
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (76, 13, 757, 52));
    EXPECT_EQ (placeholder().getBounds(), juce::Rectangle<int> (71, 7, 762, 52));
    EXPECT_TRUE (f.needsInternalScrolling());

    typeReplacing ("short again");
    EXPECT_TRUE (controller().isSingleLine());
    EXPECT_EQ (f.getLineSettings(), oneLineLook);
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (76, 30, 757, 30));
    EXPECT_FALSE (f.needsInternalScrolling());
}

TEST_F (InputBar, ShrunkWindowUsesTheSmallerScaleForBothLooks)
{
    openInput (true);
    auto& f = field();
    const int x = f.getX(), width = f.getWidth();
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (x, 20, width, 24));
    EXPECT_EQ (placeholder().getBounds(), juce::Rectangle<int> (x - 4, 20, width + 4, 24));

    typeReplacing ("one\ntwo");
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (x, 10, width, 42));
    EXPECT_EQ (placeholder().getBounds(), juce::Rectangle<int> (x - 4, 10, width + 4, 42));
}

// The first report switches to lines at once, and a second report 40 ms later only defers its
// switch. The deferred call sits in pending and runs from the fake scheduler once 100 ms have
// passed since the first report.
TEST_F (InputBar, ALineModeChangeInsideTheIntervalIsAppliedWhenItEnds)
{
    openInput();
    typeReplacing ("a\nb");
    ASSERT_FALSE (controller().isSingleLine());

    // A second report 40 ms after the first may not switch yet, but is not lost.
    field().selectAll();
    field().insertTextAtCaret ("ab");
    ASSERT_TRUE (testsupport::runUntil ([this] { return field().isDebouncedUpdatePending(); }, 2000));
    advance (40);
    field().performDebouncedUpdate();
    EXPECT_FALSE (controller().isSingleLine());
    advance (60);
    EXPECT_TRUE (controller().isSingleLine());
}

// Shift+Return inserts the break itself and switches the look at once, with no debounce. The caret
// moves from 5 to 6, just past the break, and the height becomes 52, which is 70s at a scale of
// 0.75.
TEST_F (InputBar, ShiftReturnBreaksTheLineAtTheCaretAndSwitchesToLines)
{
    openInput();
    auto& f = field();
    typeReplacing ("first second");
    ASSERT_TRUE (controller().isSingleLine());
    f.setCaretPosition (5);

    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (f.getText(), "first\n second");
    EXPECT_EQ (f.getCaretPosition(), 6);
    EXPECT_TRUE (f.isMultiLine());
    EXPECT_FALSE (controller().isSingleLine());
    EXPECT_EQ (f.getLineSettings(), shortMultiLineLook);
    EXPECT_EQ (f.getBounds().getHeight(), 52);

    // Two more breaks make three lines and more: the top margin goes.
    f.moveCaretToEnd();
    press (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (f.getLineSettings(), longMultiLineLook);
    EXPECT_EQ (f.getCaretPosition(), f.getTotalNumChars());
}

// onSend is replaced with a counter, so the text is never cleared and every Return has something
// to send.
TEST_F (InputBar, ReturnSendsAtMostOncePer300Milliseconds)
{
    openInput();
    int sends = 0;
    controller().onSend = [&sends] { ++sends; };
    typeReplacing ("what about the low end?");
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);

    struct Step
    {
        int afterMs;
        int sendsExpected;
    };
    // Times from the previous press; the interval counts from the last send that went out.
    const Step steps[] = { { 0, 1 }, { 100, 1 }, { 199, 1 }, { 1, 2 }, { 299, 2 }, { 1, 3 } };
    for (auto& step : steps)
    {
        advance (step.afterMs);
        press (returnKey);
        EXPECT_EQ (sends, step.sendsExpected) << "after " << step.afterMs << " ms";
    }
    EXPECT_EQ (field().getText(), "what about the low end?");

    // Neither Shift+Return nor Escape sends, and Escape is left for the window.
    advance (1000);
    press (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
    // A false result from press means that neither the controller nor the field used Escape.
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (sends, 3);
}

// Clearing the text while editing calls leaveEditMode exactly once and brings the placeholder
// back. The two settled changes give two send-button refreshes.
TEST_F (InputBar, ClearingTheTextWhileEditingAMessageLeavesEditMode)
{
    openInput();
    bool editing = true;
    int leaves = 0, refreshes = 0;
    controller().isEditingMessage = [&editing] { return editing; };
    controller().leaveEditMode = [&] { editing = false; ++leaves; };
    controller().refreshSendButton = [&refreshes] { ++refreshes; };
    const auto current = editor->getConversationManager().getCurrentConversationId();

    typeReplacing ("an edited question");
    EXPECT_TRUE (editing);
    EXPECT_FALSE (controller().hasDraft (current)) << "an edit is not a draft";
    EXPECT_FALSE (placeholder().isVisible());

    typeReplacing ({});
    EXPECT_FALSE (editing);
    EXPECT_EQ (leaves, 1);
    EXPECT_TRUE (placeholder().isVisible());
    EXPECT_EQ (refreshes, 2);
}

// Switching conversations stores the field's text for the conversation being left and restores it,
// with its line look, on return. The conversation C starts empty and single-line. Text cleared to
// nothing leaves no draft, so B comes back empty.
TEST_F (InputBar, EachConversationGetsItsUnsentTextBack)
{
    openInput();
    auto& store = editor->getConversationManager();
    const auto a = addConversationWithMessage ("A");
    const auto b = addConversationWithMessage ("B");
    const auto c = addConversationWithMessage ("C");

    editor->switchToConversation (a);
    typeReplacing ("first draft");
    editor->switchToConversation (b);
    EXPECT_TRUE (field().isEmpty());
    EXPECT_TRUE (placeholder().isVisible());
    typeReplacing ("verse one\nverse two");
    editor->switchToConversation (c);
    EXPECT_TRUE (controller().isSingleLine());

    editor->switchToConversation (a);
    EXPECT_EQ (field().getText(), "first draft");
    EXPECT_TRUE (controller().isSingleLine());
    EXPECT_FALSE (placeholder().isVisible());

    editor->switchToConversation (b);
    EXPECT_EQ (field().getText(), "verse one\nverse two");
    EXPECT_FALSE (controller().isSingleLine());

    // Cleared text leaves no draft behind.
    typeReplacing ({});
    editor->switchToConversation (a);
    editor->switchToConversation (b);
    EXPECT_TRUE (field().isEmpty());
    EXPECT_EQ (store.getCurrentConversationId(), b);
}

// onOptimizedTextChange is handed emptiness and focus as arguments instead of reading them from
// the field. The caret is hidden whenever the placeholder shows.
TEST_F (InputBar, PlaceholderShowsOnlyWhenEmptyUnfocusedAndNotEditing)
{
    openInput();
    bool editing = false;
    controller().isEditingMessage = [&editing] { return editing; };
    EXPECT_EQ (placeholder().getText(), "What's in your mind?...");
    EXPECT_EQ (placeholder().findColour (juce::Label::textColourId), juce::Colour (0xffb0b0b0));

    struct Case
    {
        const char* name;
        bool empty, focused, editingMessage, shown;
    };
    const Case cases[] = {
        { "empty and idle", true, false, false, true },
        { "empty but focused", true, true, false, false },
        { "text present", false, false, false, false },
    };
    for (auto& c : cases)
    {
        field().setText (c.empty ? juce::String() : juce::String ("text"), false);
        editing = c.editingMessage;
        controller().onOptimizedTextChange (c.empty, c.focused);
        EXPECT_EQ (placeholder().isVisible(), c.shown) << c.name;
        EXPECT_EQ (field().isCaretVisible(), ! c.shown) << c.name;
    }

    // While a message is edited the field is never left empty, and no placeholder covers it.
    editing = true;
    field().setText ({}, false);
    controller().updatePlaceholder();
    EXPECT_FALSE (placeholder().isVisible());
}

// The warning holds for 2000 ms of fake clock and is restored at exactly 2000, not at 1999. A
// second notice at 1500 restarts the timer, so at 2000 the warning is still up and it ends at
// 3500, two seconds after the second notice.
TEST_F (InputBar, RateLimitWarningShowsForTwoSecondsThenThePlaceholderReturns)
{
    openInput();
    auto& label = placeholder();
    const juce::Colour grey (0xffb0b0b0), red (0xffe53e3e);

    controller().showRateLimitWarning();
    EXPECT_EQ (label.getText(), "Slow down! Please wait a moment...");
    EXPECT_EQ (label.findColour (juce::Label::textColourId), red);
    EXPECT_TRUE (label.isVisible());
    EXPECT_FALSE (field().isCaretVisible());

    advance (1999);
    EXPECT_EQ (label.getText(), "Slow down! Please wait a moment...");
    advance (1);
    EXPECT_EQ (label.getText(), "What's in your mind?...");
    EXPECT_EQ (label.findColour (juce::Label::textColourId), grey);
    EXPECT_TRUE (label.isVisible());

    // A second notice inside the first one's time keeps it up for its own two seconds; text in
    // the field keeps the restored placeholder hidden.
    controller().showRateLimitWarning();
    advance (1500);
    controller().showRateLimitWarning();
    advance (500);
    EXPECT_EQ (label.getText(), "Slow down! Please wait a moment...");
    field().setText ("typed meanwhile", false);
    advance (1500);
    EXPECT_EQ (label.getText(), "What's in your mind?...");
    EXPECT_FALSE (label.isVisible());

    // A notice still pending when the window closes does nothing.
    controller().showRateLimitWarning();
    close();
    // The pending restore still runs here, after the editor has closed, so reaching SUCCEED shows
    // it did nothing harmful.
    advance (2000);
    SUCCEED();
}

TEST_F (InputBar, PastedMixedScriptsKeepTheirOrderAndTheFieldFont)
{
    openInput();
    auto& f = field();
    const auto fieldFont = f.getFont();
    const auto arabic = juce::String (juce::CharPointer_UTF8 ("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"));

    // The field's own font is checked after the insert, so per-run script faces never replace it.
    f.insertTextAtCaret ("Mix the " + arabic + " vocals");
    EXPECT_EQ (f.getText(), "Mix the " + arabic + " vocals");
    EXPECT_EQ (f.getCaretPosition(), f.getTotalNumChars());
    EXPECT_EQ (f.getFont().getTypefaceName(), fieldFont.getTypefaceName());
    EXPECT_FLOAT_EQ (f.getFont().getHeight(), fieldFont.getHeight());

    // A pasted line break is kept, not flattened into a space.
    f.insertTextAtCaret ("\nsecond line");
    EXPECT_TRUE (f.getText().endsWith ("vocals\nsecond line"));

    // The field still holds at most 4000 characters.
    f.selectAll();
    // 2600 repeats of "ab" make 5200 characters, which are cut to the 4000 limit.
    f.insertTextAtCaret (juce::String::repeatedString ("ab", 2600));
    EXPECT_EQ (f.getTotalNumChars(), 4000);
}

// Two lines fit, so there is no scroll thumb. Twelve lines overflow, and the thumb is 6 wide, at
// least 20 tall and inside the field's bounds.
TEST_F (InputBar, TheScrollIndicatorAppearsOnlyWhenTheTextOverflows)
{
    openInput();
    auto& f = field();
    typeReplacing ("one\ntwo");
    EXPECT_TRUE (f.getScrollIndicatorBounds().isEmpty());

    typeReplacing ("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
    const auto thumb = f.getScrollIndicatorBounds();
    ASSERT_FALSE (thumb.isEmpty());
    EXPECT_FLOAT_EQ (thumb.getWidth(), 6.0f);
    EXPECT_GE (thumb.getHeight(), 20.0f);
    EXPECT_LT (thumb.getHeight(), (float) f.getHeight());
    EXPECT_LE (thumb.getRight(), (float) f.getWidth());
    EXPECT_GE (thumb.getY(), 0.0f);
    EXPECT_LE (thumb.getBottom(), (float) f.getHeight());
}
