// Mouse, keyboard, selection, copying, links and the context menu of the message bubble.
#include "ui/bubble/ChatBubbleComponent.h"

#include "base/BrowserOpener.h"
#include "ui/bubble/ChatBubbleHost.h"
#include "ui/bubble/TableComponent.h"
#include "ui/look/MinimalContextMenuLookAndFeel.h"

namespace
{
    // Selection tints drawn over the text: translucent white for user bubbles on the accent
    // background, and a fixed translucent colour for answers.
    const juce::Colour userSelection = juce::Colours::white.withAlpha (0.3f);
    const juce::Colour assistantSelection = juce::Colour (100, 107, 237).withAlpha (0.3f);

    /** The character of a layout under a point (relative to the layout), clamped to its lines. */
    int characterInLayout (const juce::TextLayout& layout, juce::Point<float> p)
    {
        // A layout with no lines maps every point to character 0.
        const int numLines = layout.getNumLines();
        if (numLines == 0)
            return 0;
        // Takes the first line whose bottom is at or below p.y, so a point above the first line
        // lands on the first line and a point below the last line lands on the last.
        int l = 0;
        while (l < numLines - 1 && p.y > layout.getLine (l).getLineBoundsY().getEnd())
            ++l;
        const auto& line = layout.getLine (l);
        // Returns the first glyph whose horizontal midpoint lies right of p.x, so the left half of
        // a glyph lands before it and the right half after it. Example: a glyph at x 40 with width
        // 10 gives its index for p.x 44, while p.x 46 moves on. Glyph i is taken as character
        // start + i, and jmin keeps the result within the run.
        for (auto* run : line.runs)
            for (int i = 0; i < run->glyphs.size(); ++i)
            {
                const auto& glyph = run->glyphs.getReference (i);
                const float x = line.lineOrigin.x + glyph.anchor.x;
                if (p.x < x + glyph.width / 2.0f)
                    return juce::jmin (run->stringRange.getStart() + i, run->stringRange.getEnd());
            }
        // A point right of every glyph maps to the end of the line.
        int end = line.stringRange.getEnd();
        if (l < numLines - 1)
            end = juce::jmax (line.stringRange.getStart(), end - 1); // before the line break
        return end;
    }

    bool isSpace (juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace (c); }
}

bool ChatBubbleComponent::showsRetry() const
{
    // Only an answer whose display index equals the host's failed index shows retry, and only
    // while the host reports non-empty error text; without a host or with index -1 it never shows.
    return ! isUser && host != nullptr && displayIndex >= 0 && host->getFailedAnswerIndex() == displayIndex
        && host->getFailedAnswerErrorText().isNotEmpty();
}

bool ChatBubbleComponent::showsHoverButtons() const
{
    // The copy and edit buttons are hidden for the thinking dots, images, audio chips and
    // streaming text, and whenever retry takes their place.
    return hovered && ! thinking && images.empty() && ! audioChip && ! streaming && ! showsRetry();
}

juce::Rectangle<float> ChatBubbleComponent::getRetryButtonBounds() const
{
    // The button sits under the text. Example: at scale 1 with text height 100, y = 100 + 16 + 32
    // = 148 and x = 36, size 88 by 32.
    const float textHeight = textLayout.getContentHeight();
    return { (margin + padding) * scale, textHeight + 2.0f * gapAbove * scale + 2.0f * padding * scale,
             88.0f * scale, 32.0f * scale };
}

void ChatBubbleComponent::computeHoverButtonBounds (juce::Rectangle<float>& copyOrEdit, juce::Rectangle<float>& copy) const
{
    // User bubbles put two icons under the bubble, measured from the row's right edge. Example:
    // width 600 at scale 1 puts copy at x 512 and edit at x 550, both 16 below the bubble.
    const float size = 20.0f * scale;
    if (isUser)
    {
        const float y = getBubbleRect().getBottom() + 16.0f * scale;
        copy = { (float) getWidth() - 88.0f * scale, y, size, size };
        copyOrEdit = { (float) getWidth() - 50.0f * scale, y, size, size };
        return;
    }
    // An answer has one copy icon 30 units under its content, kept at least size + 2 units above
    // the row's bottom; when the bottom is unknown (-1) it sits 32 units above the row's bottom.
    // copyOrEdit gets the same rectangle.
    const float bottom = getRenderedContentBottomLocal();
    const float y = bottom < 0.0f ? (float) getHeight() - 32.0f * scale
                                  : juce::jmin ((float) getHeight() - size - 2.0f * scale, bottom + 30.0f * scale);
    copy = { (margin + 20.0f - 10.0f) * scale, y, size, size };
    copyOrEdit = copy;
}

//==============================================================================
int ChatBubbleComponent::getCharacterIndexAtPosition (juce::Point<float> position, bool clamp) const
{
    // Works relative to the text origin. Items without a layout are skipped; the last item whose
    // top is at or above the point is taken, stopping at the first whose bottom is below it, so a
    // point above every item falls on the first.
    const auto origin = textOrigin();
    const auto p = position - origin;
    const BubbleTextLayout::Item* chosen = nullptr;
    for (auto& item : textLayout.getItems())
    {
        if (item.chunk == nullptr || item.chunk->layout == nullptr)
            continue;
        if (chosen == nullptr || p.y >= item.y)
            chosen = &item;
        if (p.y < item.y + item.height)
            break;
    }
    // With no laid-out item, clamped lookups give 0 and unclamped ones -1.
    if (chosen == nullptr)
        return clamp ? 0 : -1;
    // Unclamped lookups reject points outside the chosen item's vertical span or the text width,
    // so the space between paragraphs or beside the text gives -1.
    if (! clamp && (p.y < chosen->y || p.y > chosen->y + chosen->height || p.x < 0.0f || p.x > textLayout.getWidth()))
        return -1;
    // Adds the item's offset in the whole plain text to the index within its chunk.
    return chosen->plainStart + characterInLayout (*chosen->chunk->layout, { p.x, p.y - chosen->y });
}

juce::String ChatBubbleComponent::getLinkAtPosition (juce::Point<float> position) const
{
    // The unclamped lookup keeps a click beside the text from picking up a link at the nearest
    // character.
    const auto index = getCharacterIndexAtPosition (position, false);
    if (index < 0)
        return {};
    // Link ranges are per chunk, so they are shifted by plainStart; the end is exclusive and the
    // first match wins.
    for (auto& item : textLayout.getItems())
        if (item.chunk != nullptr)
            for (auto& link : item.chunk->links)
                if (index >= item.plainStart + link.start && index < item.plainStart + link.end)
                    return link.url;
    return {};
}

void ChatBubbleComponent::selectWordAt (int index)
{
    const auto& text = textLayout.getPlainText();
    // An index outside the plain text, -1 or any index into an empty text, leaves the selection as
    // it is.
    if (index < 0 || index >= text.length())
        return;
    // Grows both ways up to whitespace, end exclusive. Example: in "foo bar", index 5 selects 4 to
    // 7, "bar"; index 3, the space, selects 0 to 3, "foo".
    int start = index, end = index;
    while (start > 0 && ! isSpace (text[start - 1]))
        --start;
    while (end < text.length() && ! isSpace (text[end]))
        ++end;
    selectionAnchor = start;
    selectionEnd = end;
    repaint();
}

void ChatBubbleComponent::selectAll()
{
    selectionAnchor = 0;
    // An empty layout gives 0 to 0, which reads as no selection.
    selectionEnd = textLayout.getItems().empty() ? 0 : textLayout.getPlainText().length();
    repaint();
}

void ChatBubbleComponent::clearSelection()
{
    // Nothing selected means no repaint.
    if (selectionAnchor < 0 && selectionEnd < 0)
        return;
    selectionAnchor = selectionEnd = -1;
    repaint();
}

juce::String ChatBubbleComponent::getSelectedText() const
{
    // A leftward drag leaves the end below the anchor, so the range is ordered before use.
    if (selectionAnchor < 0 || selectionEnd < 0 || selectionAnchor == selectionEnd)
        return {};
    const auto& text = textLayout.getPlainText();
    return text.substring (juce::jmin (selectionAnchor, selectionEnd), juce::jmax (selectionAnchor, selectionEnd));
}

juce::String ChatBubbleComponent::getFullPlainTextWithTables() const
{
    // When the layout yields no text, the raw message is read under the lock instead.
    auto text = textLayout.getFullPlainTextWithTables();
    if (text.isEmpty())
    {
        const juce::ScopedLock sl (textLock);
        text = messageText;
    }
    return text;
}

void ChatBubbleComponent::paintSelection (juce::Graphics& g)
{
    if (selectionAnchor < 0 || selectionEnd < 0 || selectionAnchor == selectionEnd)
        return;
    // Each line gets one rectangle, the union of its selected glyphs, shifted from layout
    // coordinates by the text origin and the item's y.
    const int from = juce::jmin (selectionAnchor, selectionEnd), to = juce::jmax (selectionAnchor, selectionEnd);
    const auto origin = textOrigin();
    g.setColour (isUser ? userSelection : assistantSelection);

    for (auto& item : textLayout.getItems())
    {
        if (item.chunk == nullptr || item.chunk->layout == nullptr)
            continue;
        const auto& layout = *item.chunk->layout;
        for (int l = 0; l < layout.getNumLines(); ++l)
        {
            const auto& line = layout.getLine (l);
            juce::Rectangle<float> band;
            for (auto* run : line.runs)
                for (int i = 0; i < run->glyphs.size(); ++i)
                {
                    // Same glyph-to-character mapping as characterInLayout: run start plus glyph
                    // position, offset by the item's plainStart.
                    const int index = item.plainStart + run->stringRange.getStart() + i;
                    if (index < from || index >= to)
                        continue;
                    const auto& glyph = run->glyphs.getReference (i);
                    const auto y = line.getLineBoundsY();
                    const juce::Rectangle<float> r (line.lineOrigin.x + glyph.anchor.x, y.getStart(), glyph.width, y.getLength());
                    band = band.isEmpty() ? r : band.getUnion (r);
                }
            if (! band.isEmpty())
                g.fillRect (band.translated (origin.x, origin.y + item.y));
        }
    }
}

void ChatBubbleComponent::copyText (const juce::String& text)
{
    // Empty text leaves the clipboard unchanged.
    if (text.isEmpty())
        return;
    juce::SystemClipboard::copyTextToClipboard (text);
}

//==============================================================================
bool ChatBubbleComponent::handleButtonClick (juce::Point<float> position)
{
    // Retry is tested first and only while showsRetry holds, which also guarantees a host.
    if (showsRetry() && getRetryButtonBounds().contains (position))
    {
        host->retryLastChatRequest();
        return true;
    }
    if (! showsHoverButtons())
        return false;

    juce::Rectangle<float> first, copy;
    computeHoverButtonBounds (first, copy);
    // Copying sets the check mark and its start time, then starts the 30 Hz timer unless it
    // already runs; timer ticks end the check.
    if (copy.contains (position))
    {
        copyText (getFullPlainTextWithTables());
        justCopied = true;
        copiedAtMs = juce::Time::getMillisecondCounter();
        if (! isTimerRunning())
            startTimerHz (30);
        repaint();
        return true;
    }
    // On user bubbles the other button edits: with a conversation index and a host the raw message
    // goes to the input bar, otherwise it is copied.
    if (isUser && first.contains (position))
    {
        const juce::String text = [this] { const juce::ScopedLock sl (textLock); return messageText; }();
        if (conversationIndex >= 0 && host != nullptr)
            host->populateInputBarForEdit (text, conversationIndex);
        else
            copyText (text);
        return true;
    }
    return false;
}

void ChatBubbleComponent::mouseDown (const juce::MouseEvent& e)
{
    // A popup click opens the menu and keeps the current selection for "Copy Selected Text".
    if (e.mods.isPopupMenu())
    {
        showContextMenu (e.getPosition());
        return;
    }
    // Buttons come before links and selection.
    if (handleButtonClick (e.position))
        return;

    // A single click on a link is consumed even when the address is refused, so it never starts a
    // selection.
    if (e.getNumberOfClicks() == 1)
        if (const auto url = getLinkAtPosition (e.position); url.isNotEmpty())
        {
            // Only http and https addresses leave the program; anything else stays text.
            if (BrowserOpener::isAllowedUrl (url))
                BrowserOpener::openUrl (url);
            return;
        }

    // Through the host every bubble and table is cleared; without one only this bubble and its
    // tables.
    if (host != nullptr)
        host->clearAllChatBubbleSelections();
    else
    {
        clearSelection();
        clearTableSelections();
    }

    // Thinking, audio and image bubbles have no selectable text.
    if (thinking || audioChip || ! images.empty())
        return;
    // Three or more clicks select everything, two select the word, one places a caret and starts a
    // drag.
    const int index = getCharacterIndexAtPosition (e.position, true);
    if (e.getNumberOfClicks() >= 3)
        selectAll();
    else if (e.getNumberOfClicks() == 2)
        selectWordAt (index);
    else
    {
        selectionAnchor = selectionEnd = index;
        dragSelecting = true;
    }
    // Focus lets Escape, select-all and copy reach keyPressed.
    grabKeyboardFocus();
}

void ChatBubbleComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragSelecting)
        return;
    // Clamped, so dragging outside the text still extends to the nearest character.
    selectionEnd = getCharacterIndexAtPosition (e.position, true);
    repaint();
}

void ChatBubbleComponent::mouseUp (const juce::MouseEvent& e)
{
    dragSelecting = false;
    int index = -1;
    // A preview opens only on a plain click without a drag, not for the popup button, and only
    // when the point hits an image cell.
    if (! images.empty() && ! e.mods.isPopupMenu() && e.mouseWasClicked() && getImagePreviewHit (e.position, index) && host != nullptr)
        host->showImagePreview (images[(size_t) index]);
}

void ChatBubbleComponent::mouseMove (const juce::MouseEvent& e)
{
    // Hover state is left unchanged while the host reports scrolling.
    if (host != nullptr && host->isChatScrolling())
        return;
    // Moves of 4 pixels or less on both axes since the last accepted position are ignored; from
    // (10, 10) to (13, 14) does nothing.
    if (std::abs (e.position.x - lastMousePosition.x) <= 4.0f && std::abs (e.position.y - lastMousePosition.y) <= 4.0f)
        return;
    lastMousePosition = e.position;

    const bool wasHovered = hovered, wasRetryHovered = retryHovered;
    hovered = true;
    // Repaints only when hover or retry hover changed.
    retryHovered = showsRetry() && getRetryButtonBounds().contains (e.position);
    if (wasHovered != hovered || wasRetryHovered != retryHovered)
        repaint();
}

void ChatBubbleComponent::mouseEnter (const juce::MouseEvent& e)
{
    // Entering during scrolling does not set hover.
    if (host != nullptr && host->isChatScrolling())
        return;
    lastMousePosition = e.position;
    hovered = true;
    repaint();
}

void ChatBubbleComponent::mouseExit (const juce::MouseEvent&)
{
    // Repaints only when something was hovered.
    if (hovered || retryHovered)
    {
        hovered = retryHovered = false;
        repaint();
    }
}

bool ChatBubbleComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        clearSelection();
        return true;
    }
    // commandModifier is Cmd on macOS and Ctrl elsewhere.
    if (key == juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0))
    {
        selectAll();
        return true;
    }
    if (key == juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))
    {
        const auto selected = getSelectedText();
        // With no selection, or one spanning the whole plain text, the copy includes tables as
        // tab-separated lines; otherwise only the selected text.
        const bool everything = selected.length() >= textLayout.getPlainText().length();
        copyText (selected.isEmpty() || everything ? getFullPlainTextWithTables() : selected);
        return true;
    }
    return false;
}

//==============================================================================
void ChatBubbleComponent::showContextMenu (juce::Point<int> position)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getMinimalContextMenuLookAndFeel());
    // Ids 1 to 3 match handleContextMenuResult; the copy items appear only when they have text,
    // "Select All" always.
    if (getSelectedText().isNotEmpty())
        menu.addItem (1, "Copy Selected Text");
    if (getFullPlainTextWithTables().isNotEmpty())
        menu.addItem (2, "Copy All Text");
    menu.addSeparator();
    menu.addItem (3, "Select All");

    // The menu opens at a 1 by 1 screen rectangle at the click point.
    const auto screen = localPointToGlobal (position);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetScreenArea ({ screen.x, screen.y, 1, 1 })
                            .withStandardItemHeight (26)
                            .withMinimumWidth (160),
                        makeContextMenuResultHandler());
}

std::function<void (int)> ChatBubbleComponent::makeContextMenuResultHandler()
{
    // The menu is asynchronous; the weak reference drops the result if the bubble is destroyed,
    // and the captured version drops it if the bubble was bound to another message.
    const int versionAtOpen = version;
    juce::WeakReference<ChatBubbleComponent> self (this);
    return [self, versionAtOpen] (int result)
    {
        // The bubble may have been rebound to another message meanwhile.
        if (self != nullptr && self->version == versionAtOpen)
            self->handleContextMenuResult (result);
    };
}

void ChatBubbleComponent::handleContextMenuResult (int itemId)
{
    // 0, a dismissed menu, and any unknown id do nothing.
    switch (itemId)
    {
        case 1: copyText (getSelectedText()); break;
        case 2: copyText (getFullPlainTextWithTables()); break;
        case 3: selectAll(); break;
        default: break;
    }
}
