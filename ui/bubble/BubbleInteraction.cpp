/*
 * Keeps a bubble's text selection, hover state and copied-check state, and turns mouse and key
 * events into selection changes, clipboard copies, opened links and image previews. Bubble
 * coordinates become text-layout coordinates by subtracting the callbacks' text origin, and
 * everything that depends on the bubble's content goes through the callbacks. When a host is
 * given, clearing selections and showing previews go through it.
 */
#include "ui/bubble/BubbleInteraction.h"

#include "base/BrowserOpener.h"
#include "ui/bubble/ChatBubbleHost.h"
#include "ui/look/MinimalContextMenuLookAndFeel.h"

BubbleInteraction::BubbleInteraction (juce::Component& b, const BubbleTextLayout& l, ChatBubbleHost* h, Callbacks c)
    : bubble (b), layout (l), host (h), callbacks (std::move (c)), selection (l, [target = &b] { target->repaint(); })
{
}

void BubbleInteraction::copyToClipboard (const juce::String& text)
{
    if (text.isEmpty())
        return;
    juce::SystemClipboard::copyTextToClipboard (text);
}

int BubbleInteraction::characterIndexAt (juce::Point<float> position, bool clamp) const
{
    // The layout measures from the text's own origin, so the bubble's offset is removed first.
    return selection.characterIndexAt (position - callbacks.textOrigin(), clamp);
}

juce::String BubbleInteraction::linkAt (juce::Point<float> position) const
{
    return selection.linkAt (position - callbacks.textOrigin());
}

//==============================================================================
void BubbleInteraction::showCopiedCheck()
{
    justCopied = true;
    copiedAtMs = clock();
}

bool BubbleInteraction::updateCopiedCheck()
{
    // The unsigned difference stays correct when the millisecond counter wraps; the check ends
    // only when this is called, as nothing else times it.
    if (justCopied && clock() - copiedAtMs >= 2000)
        justCopied = false;
    return justCopied;
}

//==============================================================================
juce::PopupMenu BubbleInteraction::makeContextMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getMinimalContextMenuLookAndFeel());
    // Item ids 1 to 3 must match the cases in handleContextMenuResult; Select All is always
    // offered.
    if (selection.getSelectedText().isNotEmpty())
        menu.addItem (1, "Copy Selected Text");
    if (callbacks.fullText().isNotEmpty())
        menu.addItem (2, "Copy All Text");
    menu.addSeparator();
    menu.addItem (3, "Select All");
    return menu;
}

void BubbleInteraction::handleContextMenuResult (int itemId)
{
    switch (itemId)
    {
        case 1: copyToClipboard (selection.getSelectedText()); break;
        case 2: copyToClipboard (callbacks.fullText()); break;
        case 3: selection.selectAll(); break;
        default: break;
    }
}

//==============================================================================
void BubbleInteraction::mouseDown (const juce::MouseEvent& e)
{
    // A button under the pointer takes the press before links or selection.
    if (callbacks.clickButton (e.position))
        return;

    // A single click on a link opens it and ends the press, leaving the selection untouched; a
    // link that is not allowed still swallows the click.
    if (e.getNumberOfClicks() == 1)
        if (const auto url = linkAt (e.position); url.isNotEmpty())
        {
            // Only http and https addresses leave the program; anything else stays text.
            if (BrowserOpener::isAllowedUrl (url))
                BrowserOpener::openUrl (url);
            return;
        }

    // With a host, the clearing goes through it; without one, this bubble's selection and its
    // tables' selections are cleared directly.
    if (host != nullptr)
        host->clearAllChatBubbleSelections();
    else
    {
        selection.clear();
        callbacks.clearTableSelections();
    }

    if (! callbacks.showsText())
        return;
    const int index = characterIndexAt (e.position, true);
    // Three or more clicks select everything, two select the word at the clamped index, and one
    // starts a drag there; focus then lets the key shortcuts reach the bubble.
    if (e.getNumberOfClicks() >= 3)
        selection.selectAll();
    else if (e.getNumberOfClicks() == 2)
        selection.selectWordAt (index);
    else
        selection.beginDrag (index);
    bubble.grabKeyboardFocus();
}

void BubbleInteraction::mouseDrag (const juce::MouseEvent& e)
{
    if (selection.isDragging())
        selection.dragTo (characterIndexAt (e.position, true));
}

void BubbleInteraction::mouseUp (const juce::MouseEvent& e)
{
    selection.endDrag();
    // A preview opens only for a plain click released over an image, not after a drag or a
    // popup-menu click, and only when there is a host to show it.
    if (host == nullptr || e.mods.isPopupMenu() || ! e.mouseWasClicked())
        return;
    if (const auto* image = callbacks.imageAt (e.position))
        host->showImagePreview (*image);
}

void BubbleInteraction::mouseMove (const juce::MouseEvent& e)
{
    if (host != nullptr && host->isChatScrolling())
        return;
    // Moves of 4 units or less on both axes since the last recorded point are ignored, and the
    // bubble repaints only when a hover state changes.
    if (std::abs (e.position.x - lastMousePosition.x) <= 4.0f && std::abs (e.position.y - lastMousePosition.y) <= 4.0f)
        return;
    lastMousePosition = e.position;

    const bool wasHovered = hovered, wasRetryHovered = retryHovered;
    hovered = true;
    retryHovered = callbacks.isOnRetryButton (e.position);
    if (wasHovered != hovered || wasRetryHovered != retryHovered)
        bubble.repaint();
}

void BubbleInteraction::mouseEnter (const juce::MouseEvent& e)
{
    if (host != nullptr && host->isChatScrolling())
        return;
    lastMousePosition = e.position;
    hovered = true;
    bubble.repaint();
}

void BubbleInteraction::mouseExit()
{
    if (hovered || retryHovered)
    {
        hovered = retryHovered = false;
        bubble.repaint();
    }
}

bool BubbleInteraction::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        selection.clear();
        return true;
    }
    if (key == juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0))
    {
        selection.selectAll();
        return true;
    }
    if (key == juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))
    {
        const auto selected = selection.getSelectedText();
        // A selection that covers the whole plain text, or an empty one, copies fullText instead,
        // so tables come out as tab-separated lines.
        const bool everything = selected.length() >= layout.getPlainText().length();
        copyToClipboard (selected.isEmpty() || everything ? callbacks.fullText() : selected);
        return true;
    }
    return false;
}
