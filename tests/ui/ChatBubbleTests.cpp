/*
 * Checks the chat bubble on its own, and in the last test the editor's markdown worker: widths and
 * heights at several scales, image grids, attachment records, streamed markdown, tables, hover
 * buttons, selection, copying, links and font choice per script. makeBubble sets the message at a
 * throwaway height, then resizes the bubble to the height it reports for the row width, so
 * geometry read afterwards comes from a laid-out bubble. Hosts are small local structs that draw
 * no icons and record what the bubble asks of them, such as retries or previews.
 */
#include "base/BrowserOpener.h"
#include "ui/bubble/ChatBubbleComponent.h"
#include "ui/bubble/ChatBubbleHost.h"
#include "ui/bubble/TableComponent.h"
#include "ui/look/Typography.h"
#include "ui/markdown/ScriptAwareText.h"
#include "ui/markdown/SimpleMarkdownParser.h"

#include "support/MessageLoop.h"
#include "support/TempDir.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // Every bubble is laid out in a 900 px row. With 20 px side margins an answer is 860 wide, and
    // a user bubble is at most 0.65 × 860 = 559.
    constexpr int rowWidth = 900;

    /** A host that draws no icons and remembers what the bubble asked of it. */
    struct RecordingHost : ChatBubbleHost
    {
        const juce::Drawable* getBubbleIcon (const juce::String&, juce::Colour) override { return nullptr; }
        void retryLastChatRequest() override { ++retries; }
        int getFailedAnswerIndex() const override { return failedIndex; }
        // The error text exists only while some answer is marked as failed.
        juce::String getFailedAnswerErrorText() const override { return failedIndex >= 0 ? "Network error" : ""; }
        int retries = 0, failedIndex = -1;
    };

    std::unique_ptr<ChatBubbleComponent> makeBubble (const juce::String& text, bool isUser, float scale = 1.0f,
                                                     ChatBubbleHost* host = nullptr)
    {
        auto bubble = std::make_unique<ChatBubbleComponent> (host);
        bubble->setSize (rowWidth, 10);
        bubble->setMessage (text, isUser, scale, 0, 0);
        // Set at a throwaway height of 10 first, then resized to the height the bubble reports for
        // the row width.
        bubble->setSize (rowWidth, bubble->getCurrentRenderedHeight (rowWidth));
        return bubble;
    }

    juce::File writePng (const testsupport::TempDir& dir, const juce::String& name, int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics (image).fillAll (juce::Colours::orange);
        const auto file = dir.file (name);
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    // Paragraphs, lists, headings and a rule: every kind of chunk seam.
    const char* const streamedAnswer =
        "## Low end\n\n"
        "The kick and bass **overlap** around 60 Hz.\n\n"
        "- Cut the bass at 60 Hz\n"
        "- Boost the kick at 55 Hz\n"
        "  with a narrow bell\n\n"
        "## Tops\n\n"
        "---\n\n"
        "1. Check `de-esser` threshold\n"
        "2. Compare with [the guide](https://example.com/guide)\n\n"
        "Done.";
}

TEST (ChatBubble, UserBubbleIsItsTextWidePlusPaddingUpToSixtyFivePercent)
{
    auto shortBubble = makeBubble ("Hi there", true);
    // Expected width is the text measured in Inter 16 weight 400 with 0.01 kerning, plus 32 of
    // padding (2 px tolerance); the right edge sits 20 in from the row's right edge.
    const auto textWidth = getInterFont (16.0f, 400).withExtraKerningFactor (0.01f).getStringWidthFloat ("Hi there");
    EXPECT_NEAR (shortBubble->getBubbleRect().getWidth(), textWidth + 32.0f, 2.0f);
    EXPECT_NEAR (shortBubble->getBubbleRect().getRight(), rowWidth - 20.0f, 0.5f);

    auto longBubble = makeBubble (juce::String::repeatedString ("a long sentence that wraps ", 20), true);
    // A long user message is capped at 0.65 × 860 = 559 px.
    EXPECT_FLOAT_EQ (longBubble->getBubbleRect().getWidth(), 0.65f * (rowWidth - 40.0f));

    auto answer = makeBubble ("Short answer", false);
    // Answers fill the whole 860 px width, starting at x = 20.
    EXPECT_FLOAT_EQ (answer->getBubbleRect().getWidth(), rowWidth - 40.0f);
    EXPECT_FLOAT_EQ (answer->getBubbleRect().getX(), 20.0f);
}

TEST (ChatBubble, ImageGridsAndSingleImages)
{
    testsupport::TempDir dir;
    juce::StringArray paths;
    for (int i = 0; i < 5; ++i)
        paths.add (writePng (dir, "pic" + juce::String (i) + ".png", 64, 48).getFullPathName());

    struct Case { int count; float cell; int rows; int columns; };
    // Cells get smaller as the count rises: five pictures make 100 px cells in 2 rows of 3, while
    // four, three or two sit in one row at 120, 140 and 160 px.
    for (auto c : { Case { 5, 100.0f, 2, 3 }, Case { 4, 120.0f, 1, 4 }, Case { 3, 140.0f, 1, 3 }, Case { 2, 160.0f, 1, 2 } })
    {
        juce::StringArray some;
        for (int i = 0; i < c.count; ++i)
            some.add (paths[i]);
        auto bubble = makeBubble ("images://" + some.joinIntoString (";") + ";", true);
        ASSERT_TRUE (bubble->isImageGrid()) << c.count;
        const auto cells = bubble->getImagePreviewGeometry();
        ASSERT_EQ ((int) cells.size(), c.count);
        std::set<float> xs, ys;
        for (auto& r : cells)
        {
            EXPECT_FLOAT_EQ (r.getWidth(), c.cell);
            EXPECT_FLOAT_EQ (r.getHeight(), c.cell);
            xs.insert (r.getX());
            ys.insert (r.getY());
        }
        EXPECT_EQ ((int) xs.size(), c.columns) << c.count;
        EXPECT_EQ ((int) ys.size(), c.rows) << c.count;
    }

    const auto wide = writePng (dir, "wide.png", 800, 400);
    auto single = makeBubble ("image://" + wide.getFullPathName(), true);
    ASSERT_TRUE (single->isSingleImage());
    // An 800 by 400 picture is shown 420 wide and 210 high, keeping its 2:1 shape.
    EXPECT_FLOAT_EQ (single->getImagePreviewGeometry()[0].getWidth(), 420.0f);
    EXPECT_FLOAT_EQ (single->getImagePreviewGeometry()[0].getHeight(), 210.0f);

    const auto tiny = writePng (dir, "tiny.png", 40, 20);
    // A 40 by 20 picture is shown 60 wide.
    EXPECT_FLOAT_EQ (makeBubble ("image://" + tiny.getFullPathName(), true)->getImagePreviewGeometry()[0].getWidth(), 60.0f);
}

TEST (ChatBubble, AttachmentsAreReadOnlyForTheUsersOwnMessages)
{
    testsupport::TempDir dir;
    const auto picture = writePng (dir, "secret.png", 10, 10);
    const auto sound = dir.file ("abcdefghijklmnopqrstuvwxyz1234.wav");
    sound.replaceWithText ("RIFF");

    // In an answer, attachment records are not turned into pictures or audio chips; the raw text
    // is shown as it is.
    auto answer = makeBubble ("image://" + picture.getFullPathName(), false);
    EXPECT_FALSE (answer->isSingleImage());
    EXPECT_FALSE (makeBubble ("audio://" + sound.getFullPathName(), false)->isAudioChip());
    EXPECT_EQ (answer->getMessageText(), "image://" + picture.getFullPathName());

    auto chip = makeBubble ("audio://" + sound.getFullPathName(), true);
    ASSERT_TRUE (chip->isAudioChip());
    // The 30-character file name is cut to its first sixteen characters, followed by a marker and
    // the extension.
    EXPECT_EQ (chip->getAudioDisplayName(), juce::String::fromUTF8 ("abcdefghijklmnop\xe2\x80\xa6 wav"));

    // A missing picture shows "<name> is missing", an empty audio path shows "File is missing",
    // and a relative grid path counts as missing.
    EXPECT_EQ (makeBubble ("image://" + dir.file ("gone.png").getFullPathName(), true)->getMessageText(), "gone.png is missing");
    EXPECT_EQ (makeBubble ("audio://", true)->getMessageText(), "File is missing");
    EXPECT_EQ (makeBubble ("images://relative/a.png;", true)->getMessageText(), "a.png is missing");
}

TEST (ChatBubble, HeightFormulasAtBothScales)
{
    testsupport::TempDir dir;
    juce::StringArray five;
    for (int i = 0; i < 5; ++i)
        five.add (writePng (dir, "p" + juce::String (i) + ".png", 30, 30).getFullPathName());
    const auto sound = dir.file ("mix.wav");
    sound.replaceWithText ("RIFF");

    struct Case { const char* name; juce::String text; float designHeight; };
    // Design heights before scaling. Thinking is 8 + 48 + 25 = 81, so 61 at 0.75 (60.75 rounded)
    // and 49 at 0.6 (48.6). The grid of five is 292, so 219 at 0.75.
    const Case cases[] = {
        { "thinking", "thinking", 8 + 48 + 25 },
        { "audio", "audio://" + sound.getFullPathName(), 8 + 48 + 32 + 63 },
        { "grid of five", "images://" + five.joinIntoString (";"), 8 + 48 + 32 + 204 },
    };
    for (float scale : { 0.75f, 0.6f })
        for (auto& c : cases)
        {
            auto bubble = makeBubble (c.text, true, scale);
            EXPECT_EQ (bubble->getCurrentRenderedHeight (rowWidth), juce::roundToInt (c.designHeight * scale)) << c.name << " " << scale;
        }

    for (float scale : { 0.75f, 0.6f })
    {
        auto user = makeBubble ("One line", true, scale);
        const auto content = user->getTextLayout().getContentHeight();
        // A one-line user bubble is ceil(88 × scale + text height); at 0.6 that is 52.8 plus the
        // text, rounded up.
        EXPECT_EQ (user->getCurrentRenderedHeight (rowWidth), (int) std::ceil ((8 + 48 + 32) * scale + content));

        // Answers leave room for the copy button under the text.
        auto answer = makeBubble ("One line", false, scale);
        // At least 52 × scale below the content for the copy button, with 1 px of slack.
        EXPECT_GE ((float) answer->getCurrentRenderedHeight (rowWidth),
                   answer->getRenderedContentBottomLocal() + 52.0f * scale - 1.0f);

        auto table = makeBubble ("Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |", false, scale);
        ASSERT_EQ (table->getNumTableViewports(), 1);
        // The table is 2 + 50 + 2 × 49 = 152 design units high: 114 at 0.75 and 91 at 0.6 (91.2
        // rounded).
        EXPECT_EQ (table->getTable (0)->getTableHeight(), juce::roundToInt ((2 + 50 + 2 * 49) * scale));
    }
}

TEST (ChatBubble, ThinkingBubbleAndOpeningTableKeepTheirMargins)
{
    for (float scale : { 0.75f, 0.6f })
    {
        SCOPED_TRACE (scale);
        // The placeholder sits where every answer starts, at the side margin of 20.
        auto thinking = makeBubble ("thinking", false, scale);
        EXPECT_FLOAT_EQ (thinking->getBubbleRect().getX(), 20.0f * scale);
        auto rightAligned = std::make_unique<ChatBubbleComponent> (nullptr);
        rightAligned->setSize (rowWidth, 100);
        // The trailing true flag places the placeholder against the right side, with its right
        // edge 20 × scale in from the row's edge.
        rightAligned->setMessage ("thinking", false, scale, 1, 1, true);
        EXPECT_FLOAT_EQ (rightAligned->getBubbleRect().getRight(), (float) rowWidth - 20.0f * scale);

        // A table that opens the message has the 12 gap above it, like one after text.
        auto table = makeBubble ("| a | b |\n|---|---|\n| 1 | 2 |", false, scale);
        ASSERT_EQ (table->getNumTableViewports(), 1);
        const auto& items = table->getTextLayout().getItems();
        ASSERT_FALSE (items.empty());
        ASSERT_NE (items.front().table, nullptr);
        // A table that opens the message still starts 12 × scale down, and the content height adds
        // the same gap below it: 9 + 9 at scale 0.75.
        EXPECT_FLOAT_EQ (items.front().y, 12.0f * scale);
        EXPECT_FLOAT_EQ (table->getTextLayout().getContentHeight(), items.front().height + 2.0f * 12.0f * scale);
    }
}

TEST (ChatBubble, StreamingKeepsEarlierChunksAndMatchesOneParseAtEverySplit)
{
    const juce::String text (streamedAnswer);
    // Parsing the whole text once gives the reference tokens that both streaming passes must
    // reproduce.
    const auto whole = SimpleMarkdownParser::parseMarkdownForStreaming (text, false, false, 0, false);

    ChatBubbleComponent bubble;
    bubble.setSize (rowWidth, 100);
    bubble.setMessage ("", false, 0.75f, 0, 0);
    std::vector<std::pair<const void*, const void*>> seen;
    // Feeds the text in 7-character pieces and records each committed chunk's address and its
    // layout's address. Later appends must neither replace an earlier chunk nor rebuild its
    // layout.
    for (int i = 0; i < text.length(); i += 7)
    {
        bubble.appendToStreamingText (text.substring (i, i + 7));
        const auto chunks = bubble.getTextLayout().getCommittedChunks();
        ASSERT_GE (chunks.size(), seen.size());
        for (size_t k = 0; k < seen.size(); ++k)
        {
            EXPECT_EQ (seen[k].first, (const void*) chunks[k]) << "chunk " << k << " replaced at byte " << i;
            EXPECT_EQ (seen[k].second, (const void*) chunks[k]->layout.get()) << "layout " << k << " redone at byte " << i;
        }
        for (size_t k = seen.size(); k < chunks.size(); ++k)
            seen.emplace_back (chunks[k], chunks[k]->layout.get());
    }
    EXPECT_GE (seen.size(), 5u);
    // After every piece has arrived, the tokens must equal the single parse of the whole text.
    EXPECT_TRUE (bubble.getTextLayout().getAllTextTokens() == whole);

    const auto heightWhileStreaming = bubble.getCurrentRenderedHeight (rowWidth);
    bubble.finalizeStreamingText();
    EXPECT_EQ (bubble.getMessageText(), text);
    // Finishing the stream keeps the full text and doesn't change the height.
    EXPECT_EQ (bubble.getCurrentRenderedHeight (rowWidth), heightWhileStreaming);

    // Every two-piece split of the text, including splits inside markers such as "**" or "---",
    // must parse the same as the whole.
    for (int at = 1; at < text.length(); ++at)
    {
        ChatBubbleComponent split;
        split.setSize (rowWidth, 100);
        split.setMessage ("", false, 0.75f, 0, 0);
        split.appendToStreamingText (text.substring (0, at));
        split.appendToStreamingText (text.substring (at));
        ASSERT_TRUE (split.getTextLayout().getAllTextTokens() == whole) << "split at " << at;
    }
}

TEST (ChatBubble, StatusShimmerIsReplacedByTheFirstChunk)
{
    ChatBubbleComponent bubble;
    bubble.setSize (rowWidth, 100);
    bubble.setMessage ("", false, 1.0f, 0, 0);
    bubble.appendToStreamingText ("Searching the web...");
    EXPECT_TRUE (bubble.isShowingStatusShimmer());
    // A status line ending in "..." is shown as a shimmer, without the dots.
    EXPECT_EQ (bubble.getTextLayout().getPlainText(), "Searching the web");
    bubble.advanceAnimation();

    // The first real chunk replaces the status line instead of being added after it.
    bubble.appendToStreamingText ("The answer");
    EXPECT_FALSE (bubble.isShowingStatusShimmer());
    EXPECT_EQ (bubble.getTextLayout().getPlainText(), "The answer");
}

TEST (ChatBubble, TablesStreamInPlace)
{
    ChatBubbleComponent bubble;
    bubble.setSize (rowWidth, 100);
    bubble.setMessage ("", false, 1.0f, 0, 0);
    bubble.appendToStreamingText ("Levels:\n\n| a | b |\n|---|---|\n| 1 |");
    ASSERT_EQ (bubble.getNumTableViewports(), 1);
    auto* table = bubble.getTable (0);
    bubble.appendToStreamingText (" 2 |\n| 3 | 4 |\n\nAfter the table.");
    ASSERT_EQ (bubble.getNumTableViewports(), 1);
    // The table first seen with half a row is the same object once more rows arrive, with no
    // second viewport added.
    EXPECT_EQ (bubble.getTable (0), table);
    EXPECT_EQ (table->getData().rows.size(), 2u);
    // The plain-text form puts tabs between cells and newlines between rows, with blank lines
    // around the table.
    EXPECT_EQ (bubble.getFullPlainTextWithTables(), "Levels:\n\na\tb\n1\t2\n3\t4\n\nAfter the table.");
}

TEST (ChatBubble, CopyButtonShowsTheCheckForTwoSeconds)
{
    RecordingHost host;
    auto bubble = makeBubble ("Copy me", false, 1.0f, &host);
    juce::uint32 now = 50000;
    // An injected clock starting at 50000 ms lets the test step time exactly.
    bubble->setClockForTesting ([&now] { return now; });
    bubble->setHoveredForTesting (true);
    juce::Rectangle<float> first, copy;
    bubble->computeHoverButtonBounds (first, copy);
    ASSERT_FALSE (copy.isEmpty());
    ASSERT_TRUE (bubble->handleButtonClick (copy.getCentre()));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Copy me");
    EXPECT_TRUE (bubble->isShowingCopiedCheck());

    // The bubble's own ticks end the check; once it is gone nothing keeps ticking.
    ASSERT_TRUE (bubble->isAnimationTicking());
    // The check is still shown at 1999 ms and gone at exactly 2000 ms.
    now += 1999;
    bubble->advanceAnimation();
    EXPECT_TRUE (bubble->isShowingCopiedCheck());
    now += 1;
    bubble->advanceAnimation();
    EXPECT_FALSE (bubble->isShowingCopiedCheck());
    // Once the check is gone the bubble stops ticking, so an idle bubble costs no timer work.
    EXPECT_FALSE (bubble->isAnimationTicking());
}

TEST (ChatBubble, RetryButtonUnderTheFailedAnswerOnly)
{
    RecordingHost host;
    auto bubble = makeBubble ("Partial answer", false, 1.0f, &host);
    // Height is measured before any failure is set. failedIndex 0 then matches this bubble, built
    // by makeBubble with zeros for both indices, and the retry row adds height.
    const auto withoutRetry = bubble->getCurrentRenderedHeight (rowWidth);
    host.failedIndex = 0;
    EXPECT_TRUE (bubble->handleButtonClick (bubble->getRetryButtonBounds().getCentre()));
    EXPECT_EQ (host.retries, 1);
    EXPECT_GT (bubble->getCurrentRenderedHeight (rowWidth), withoutRetry);
    // With another answer marked as failed, the same spot is no longer a button.
    host.failedIndex = 3;
    EXPECT_FALSE (bubble->handleButtonClick (bubble->getRetryButtonBounds().getCentre()));
}

TEST (ChatBubble, ContextMenuResultIsDroppedAfterRebinding)
{
    auto bubble = makeBubble ("First message", false);
    // The handler is made for the first message; once the bubble is given a new message, that
    // handler's result must be ignored.
    auto handler = bubble->makeContextMenuResultHandler();
    bubble->setMessage ("Second message", false, 1.0f, 0, 0);
    handler (3);
    EXPECT_EQ (bubble->getSelectedText(), "");

    // A fresh handler given the same result of 3 selects all of the current text.
    bubble->makeContextMenuResultHandler() (3);
    EXPECT_EQ (bubble->getSelectedText(), "Second message");
}

TEST (ChatBubble, OnlyWebLinksReachTheBrowser)
{
    testsupport::TempDir dir;
    const auto record = dir.file ("opened.txt");
    const auto opener = dir.file ("fake-opener");
    // Stands in for the browser: a shell script that appends its first argument to the record
    // file.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);
    BrowserOpener::setOpenerProgramForTesting (opener.getFullPathName());

    for (auto* text : { "[guide](file:///etc/passwd)", "[guide](javascript:alert(1))", "[guide](https://example.com/g)" })
    {
        auto bubble = makeBubble (text, false);
        const auto r = bubble->getBubbleRect();
        // 16 px of padding plus 8 lands on the start of the link text.
        const juce::Point<float> onLink (r.getX() + 16.0f + 8.0f, r.getY() + 16.0f + 8.0f);
        ASSERT_TRUE (bubble->getLinkAtPosition (onLink).isNotEmpty()) << text;
        bubble->mouseDown (uitest::mouseAt (*bubble, onLink, onLink));
    }
    ASSERT_TRUE (testsupport::runUntil ([&] { return record.existsAsFile() && record.getSize() > 0; }, 10000));
    // Pumps a little longer after the first write so any late launch for the other two links would
    // still reach the record before it is read.
    testsupport::pump (300);
    BrowserOpener::setOpenerProgramForTesting ({});
    EXPECT_EQ (record.loadFileAsString(), "https://example.com/g\n");
}

TEST (ChatBubble, SelectionByWordAndAll)
{
    auto bubble = makeBubble ("Turn the **bass** down", false);
    const auto& plain = bubble->getTextLayout().getPlainText();
    // Indexes refer to the plain text, where the bold markers are already stripped.
    bubble->selectWordAt (plain.indexOf ("bass") + 1);
    EXPECT_EQ (bubble->getSelectedText(), "bass");
    bubble->selectAll();
    EXPECT_EQ (bubble->getSelectedText(), "Turn the bass down");
    // Escape is consumed and clears the selection.
    EXPECT_TRUE (bubble->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (bubble->getSelectedText(), "");
}

TEST (ChatBubble, DraggingEitherWaySelectsTheSameText)
{
    auto bubble = makeBubble ("Turn the bass down", false);
    const auto r = bubble->getBubbleRect();
    const juce::Point<float> lineStart (r.getX() + 16.0f, r.getY() + 16.0f + 8.0f);
    const juce::Point<float> pastLineEnd (r.getRight() - 1.0f, lineStart.y);

    struct Case { const char* name; juce::Point<float> from, to; };
    for (auto c : { Case { "forwards", lineStart, pastLineEnd }, Case { "backwards", pastLineEnd, lineStart } })
    {
        bubble->mouseDown (uitest::mouseAt (*bubble, c.from, c.from));
        bubble->mouseDrag (uitest::mouseAt (*bubble, c.to, c.from));
        bubble->mouseUp (uitest::mouseAt (*bubble, c.to, c.from));
        EXPECT_EQ (bubble->getSelectedText(), "Turn the bass down") << c.name;

        // Moving after the button is up selects nothing more.
        bubble->mouseDrag (uitest::mouseAt (*bubble, c.from, c.from));
        EXPECT_EQ (bubble->getSelectedText(), "Turn the bass down") << c.name;
    }
}

TEST (ChatBubble, CopyShortcutCopiesTheSelectionOrEverything)
{
    auto bubble = makeBubble ("Turn the **bass** down\n\n| a | b |\n|---|---|\n| 1 | 2 |", false);
    const auto everything = bubble->getFullPlainTextWithTables();
    ASSERT_TRUE (everything.contains ("1\t2"));
    const auto wordIndex = bubble->getTextLayout().getPlainText().indexOf ("bass");

    // A selection copies only itself; with nothing selected or everything selected the copy is the
    // whole text, tables included.
    struct Case { const char* name; std::function<void (ChatBubbleComponent&)> select; juce::String copied; };
    const Case cases[] = {
        { "one word", [wordIndex] (ChatBubbleComponent& b) { b.selectWordAt (wordIndex); }, "bass" },
        { "nothing", [] (ChatBubbleComponent& b) { b.clearSelection(); }, everything },
        { "all the text", [] (ChatBubbleComponent& b) { b.selectAll(); }, everything },
    };
    for (auto& c : cases)
    {
        // Primes the clipboard so a copy that does nothing would be caught.
        juce::SystemClipboard::copyTextToClipboard ("before");
        c.select (*bubble);
        EXPECT_TRUE (bubble->keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))) << c.name;
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), c.copied) << c.name;
    }
}

TEST (ChatBubble, ClickingAnImageCellPreviewsThatImage)
{
    struct PreviewHost : ChatBubbleHost
    {
        const juce::Drawable* getBubbleIcon (const juce::String&, juce::Colour) override { return nullptr; }
        void showImagePreview (const juce::Image& image) override { shownWidths.push_back (image.getWidth()); }
        std::vector<int> shownWidths;
    };

    testsupport::TempDir dir;
    juce::StringArray paths;
    for (int width : { 30, 40, 50 })
        paths.add (writePng (dir, "w" + juce::String (width) + ".png", width, 20).getFullPathName());
    PreviewHost host;
    auto bubble = makeBubble ("images://" + paths.joinIntoString (";"), true, 1.0f, &host);
    const auto cells = bubble->getImagePreviewGeometry();
    ASSERT_EQ (cells.size(), 3u);

    for (auto& cell : cells)
    {
        const auto centre = cell.getCentre();
        bubble->mouseDown (uitest::mouseAt (*bubble, centre, centre));
        bubble->mouseUp (uitest::mouseAt (*bubble, centre, centre));
    }
    // A release between cells shows nothing; the 30, 40 and 50 widths show which cells opened and
    // in what order.
    const juce::Point<float> between (cells[0].getRight() + 1.0f, cells[0].getCentreY());
    bubble->mouseUp (uitest::mouseAt (*bubble, between, between));
    EXPECT_EQ (host.shownWidths, (std::vector<int> { 30, 40, 50 }));
}

TEST (ChatBubble, ReleasingHeavyContentRebuildsOnTheNextLayout)
{
    auto bubble = makeBubble ("Text\n\n| a | b |\n|---|---|\n| 1 | 2 |", false);
    const auto height = bubble->getCurrentRenderedHeight (rowWidth);
    const auto version = bubble->getVersion();
    bubble->releaseHeavyContent();
    // Releasing bumps the version and drops the table viewport; the next height query rebuilds it
    // at the same height.
    EXPECT_GT (bubble->getVersion(), version);
    EXPECT_EQ (bubble->getNumTableViewports(), 0);
    EXPECT_EQ (bubble->getCurrentRenderedHeight (rowWidth), height);
    EXPECT_EQ (bubble->getNumTableViewports(), 1);
}

TEST (ChatBubble, ReleasedPicturesComeBackOnce)
{
    testsupport::TempDir dir;
    juce::StringArray paths;
    for (int width : { 30, 40 })
        paths.add (writePng (dir, "w" + juce::String (width) + ".png", width, 20).getFullPathName());
    const auto record = "images://" + paths.joinIntoString (";");

    // A bubble released off screen and then bound to a message again (as the pool does) must not
    // add the pictures it reloads on the next layout to the ones the new binding loaded.
    struct Case { const char* name; bool rebind; };
    // Either way, the bubble must end up with two pictures and two cells, not the reloaded ones
    // added to the rebound ones.
    for (auto c : { Case { "released, then laid out", false }, Case { "released, rebound, then laid out", true } })
    {
        SCOPED_TRACE (c.name);
        auto bubble = makeBubble (record, true);
        const auto height = bubble->getCurrentRenderedHeight (rowWidth);
        bubble->releaseHeavyContent();
        if (c.rebind)
            bubble->setMessage (record, true, 1.0f, 0, 0);
        EXPECT_EQ (bubble->getCurrentRenderedHeight (rowWidth), height);
        EXPECT_EQ (bubble->getNumImages(), 2);
        EXPECT_EQ (bubble->getImagePreviewGeometry().size(), 2u);
    }
}

TEST (ScriptAwareFont, PicksTheFirstInstalledFaceForTheScript)
{
    struct Case { const char* name; juce::String text; juce::StringArray installed; juce::String expected; };
    const juce::String thai = juce::String::fromUTF8 ("\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5");
    const juce::String hebrew = juce::String::fromUTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
    const Case cases[] = {
        { "Thai on a Mac", thai, { "Helvetica", "Ayuthaya", "Thonburi" }, "Thonburi" },
        { "Thai on Linux", thai, { "DejaVu Sans", "Noto Sans Thai" }, "Noto Sans Thai" },
        { "Hebrew on Linux", hebrew, { "Noto Sans", "Noto Sans Hebrew" }, "Noto Sans Hebrew" },
        { "nothing specific", thai, { "DejaVu Sans" }, "DejaVu Sans" },
        { "Latin and emoji stay", juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xb5"), { "Noto Sans" }, "Inter" },
    };
    const auto inter = getInterFont (16.0f, 400);
    for (auto& c : cases)
    {
        auto installed = c.installed;
        // Swaps in a fixed list of installed faces. The first installed face suited to the text's
        // script is chosen, and Latin text with an emoji keeps Inter.
        ScriptAwareTextTesting::setInstalledFaces ([installed] { return installed; });
        const auto font = getScriptAwareFont (c.text, inter);
        EXPECT_TRUE (font.getTypefaceName().startsWith (c.expected)) << c.name << ": " << font.getTypefaceName();
        // Only the face changes; the height stays Inter's.
        EXPECT_FLOAT_EQ (font.getHeight(), inter.getHeight()) << c.name;
    }
    // Restores the real face lookup so later tests aren't affected.
    ScriptAwareTextTesting::setInstalledFaces (nullptr);
}

TEST (ChatBubble, WideTableScrollsInsideTheBubble)
{
    const juce::String wide ("Intro\n\n| Band | Mix | Reference | Difference | What to try |\n|:--|--:|--:|:-:|:--|\n"
                             "| Sub (20-60 Hz) | -19.8 dB | -18.2 dB | -1.6 dB | Shelf the kick up gently around 50 Hz and check it on headphones |\n\nAfter");
    auto bubble = makeBubble (wide, false, 0.75f);
    ASSERT_EQ (bubble->getNumTableViewports(), 1);
    auto* table = bubble->getTable (0);
    // The table's viewport is its grandparent component.
    auto* viewport = table->getParentComponent()->getParentComponent();
    ASSERT_NE (viewport, nullptr);
    EXPECT_GT (table->getTableWidth(), (float) viewport->getWidth());
    EXPECT_TRUE (dynamic_cast<juce::Viewport*> (viewport)->getHorizontalScrollBar().isVisible());
    // With the horizontal scroll bar visible, the viewport is still taller than the table.
    EXPECT_GT (viewport->getHeight(), table->getHeight());
}

using EditorMarkdown = uitest::EditorTest;

TEST_F (EditorMarkdown, TheEditorParsesWholeMessagesOnItsWorker)
{
    auto& e = open();
    std::vector<TextToken> tokens;
    bool delivered = false;
    // Parses on a worker and calls back on the message thread. "Cut **2 dB**" gives two tokens,
    // the second holding the bold run "2 dB".
    e.requestMarkdownTokensAsync ("Cut **2 dB**", false, [&] (std::vector<TextToken> t)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        tokens = std::move (t);
        delivered = true;
    });
    ASSERT_TRUE (testsupport::runUntil ([&] { return delivered; }, 5000));
    ASSERT_EQ (tokens.size(), 2u);
    EXPECT_EQ (tokens[1].text, "2 dB");
}
