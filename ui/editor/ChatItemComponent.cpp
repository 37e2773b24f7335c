/*
 * A sidebar row for one conversation: it paints hover and selection backgrounds, an icon and the
 * title, and shows Rename and Delete buttons while hovered unless pinned. When pinned with onClose
 * set, it draws a close cross, which mouseUp checks before selecting. Rename swaps the title for a
 * TextEditor child and registers a desktop-wide mouse listener. Return, Escape, focus loss or a
 * click outside all end the edit through finishInlineEditAsync, which tears both down and calls
 * actions.rename only for a changed, non-empty title. Delete asks for confirmation in a dialog on
 * dialogHost and then passes the id to actions.remove.
 */
#include "ui/editor/ChatItemComponent.h"

#include "ui/look/GlassyDialogComponent.h"
#include "ui/look/HiDPIImageComponent.h"
#include "ui/look/IconButton.h"
#include "ui/look/IconCache.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/render/CursorSync.h"

namespace
{
    // Side of each action button in unscaled pixels; resized and paint also build their offsets
    // from it.
    constexpr float buttonSize = 36.0f;
}

ChatItemComponent::ChatItemComponent (IconCache& iconCache, juce::Component& host, Actions rowActions,
                                      const juce::String& id, const juce::String& t)
    : icons (iconCache), dialogHost (host), actions (std::move (rowActions)), conversationId (id), title (t)
{
    // These icon files are replaced at once by reloadIconsForTheme below, which picks the set for
    // the current theme.
    editButton = std::make_unique<IconButton> ("Edit", icons, "edit_icon.svg", ZozereDidadi::iconDefault, ZozereDidadi::iconHover);
    deleteButton = std::make_unique<IconButton> ("Delete", icons, "trash_icon.svg", ZozereDidadi::iconDefault, ZozereDidadi::iconHover);
    editButton->setTooltip ("Rename");
    deleteButton->setTooltip ("Delete");
    for (auto* b : { editButton.get(), deleteButton.get() })
    {
        // The row keeps its hover look while the mouse is over one of its buttons.
        b->onMouseEnter = [this] { instantHover(); };
        // Moving from a button back onto the row keeps the hover, since isMouseOver(true) counts
        // the row and its children; only leaving both clears it.
        b->onMouseExit = [this] { if (! isMouseOver (true)) instantUnhover(); };
        b->addListener (this);
        // Added hidden; updateButtonVisibility decides when they show.
        addChildComponent (b);
    }
    reloadIconsForTheme();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ChatItemComponent::~ChatItemComponent()
{
    // The global listener was built around this row, so it is taken off the desktop before the row
    // is destroyed. The editor's look-and-feel is reset for the same reason.
    if (outsideClickListener != nullptr)
        juce::Desktop::getInstance().removeGlobalMouseListener (outsideClickListener.get());
    if (inlineEditor != nullptr)
        inlineEditor->setLookAndFeel (nullptr);
}

void ChatItemComponent::setSelected (bool shouldBeSelected)
{
    // Repaints only on a real change; setDisabled and setPinned repaint every time.
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

void ChatItemComponent::setDisabled (bool shouldBeDisabled)
{
    disabled = shouldBeDisabled;
    repaint();
}

void ChatItemComponent::setPinned (bool shouldBePinned)
{
    pinned = shouldBePinned;
    // Pinning hides the action buttons even while hovered.
    updateButtonVisibility();
    repaint();
}

void ChatItemComponent::setScale (float newScale)
{
    scale = newScale;
    // resized is called directly because the button and editor bounds depend on scale as well as
    // size.
    resized();
    repaint();
}

void ChatItemComponent::updateTitle (const juce::String& newTitle)
{
    if (title != newTitle)
    {
        title = newTitle;
        repaint();
    }
}

void ChatItemComponent::instantHover()
{
    // Repeat calls do nothing, so enter events from the row and its buttons can both arrive
    // without extra repaints.
    if (! hovered)
    {
        hovered = true;
        updateButtonVisibility();
        repaint();
    }
}

void ChatItemComponent::instantUnhover()
{
    if (hovered)
    {
        hovered = false;
        // Leaving also clears the close-cross highlight, so the cross isn't drawn highlighted on
        // the next hover.
        mouseOnClose = false;
        updateButtonVisibility();
        repaint();
    }
}

void ChatItemComponent::updateButtonVisibility()
{
    // Buttons show only when the row is hovered, not pinned and not renaming.
    const bool show = hovered && ! pinned && ! isRenaming();
    editButton->setVisible (show);
    deleteButton->setVisible (show);
}

void ChatItemComponent::reloadIconsForTheme()
{
    const bool dark = ZozereDidadi::isDark();
    editButton->setIcon (dark ? "edit_icon_white.svg" : "edit_icon.svg");
    deleteButton->setIcon (dark ? "trash_icon_white.svg" : "trash_icon.svg");
    editButton->updateColors (ZozereDidadi::iconDefault, ZozereDidadi::iconHover);
    deleteButton->updateColors (ZozereDidadi::iconDefault, ZozereDidadi::iconHover);
    repaint();
}

void ChatItemComponent::resized()
{
    // Worked example at scale 1: side is 36; edit x = (4+300-72-16-12)+13 = 217 and delete x =
    // (300-16-36)+5 = 253, so delete starts exactly where edit ends.
    const int side = (int) (buttonSize * scale);
    const int y = (getHeight() - side) / 2;
    editButton->setBounds ((int) ((4 + 300 - 2 * buttonSize - 16 - 12) * scale) + 13, y, side, side);
    deleteButton->setBounds ((int) ((300 - 16 - buttonSize) * scale) + 5, y, side, side);
    if (inlineEditor != nullptr)
    {
        // At scale 1 the editor spans from x 50 to 12 short of the right edge, 50 high starting at
        // y -2.
        const int x = (int) ((18 + 2 * 16) * scale);
        inlineEditor->setBounds (x, (int) (-2 * scale), getWidth() - x - (int) (12 * scale), (int) (50 * scale));
    }
}

juce::Colour ChatItemComponent::titleColour() const
{
    // Disabled wins over selection and hover.
    if (disabled)
        return ZozereDidadi::sidebarTextDisabled;
    // The dark theme's hover role is a dark grey meant for the light rows of the light theme.
    if ((selected || hovered) && ! ZozereDidadi::isDark())
        return ZozereDidadi::sidebarTextHover;
    return (selected || hovered) ? ZozereDidadi::textPrimary : ZozereDidadi::sidebarTextNormal;
}

juce::Rectangle<float> ChatItemComponent::closeButtonBounds() const
{
    // A circle of 20 scaled pixels, 14 in from the right edge and centred vertically. paint,
    // mouseMove and mouseUp all use it, so drawing and hit-testing agree.
    const float d = 20.0f * scale;
    return { (float) getWidth() - 14.0f * scale - d, ((float) getHeight() - d) / 2.0f, d, d };
}

void ChatItemComponent::paint (juce::Graphics& g)
{
    auto bounds = getLocalBounds().toFloat();
    if (hovered)
    {
        // Hover draws the selected background at full strength on the selected row and at 0.4
        // alpha otherwise.
        if (auto* hoverBg = icons.getCachedDrawable ("sidebar_chat_selected_bg.svg", ZozereDidadi::sidebarSelectedItem))
            IconCache::drawArtwork (g, *hoverBg, bounds, juce::RectanglePlacement::stretchToFit, selected ? 1.0f : 0.4f);
        // The right-hand 80 scaled pixels get an extra backing behind the action buttons, which
        // pinned rows don't show.
        if (! pinned)
            if (auto* actionBg = icons.getCachedDrawable ("chat_action_bg.svg", ZozereDidadi::sidebarSelectedItem))
                IconCache::drawArtwork (g, *actionBg, bounds.withLeft (bounds.getRight() - 80.0f * scale),
                                        juce::RectanglePlacement::stretchToFit, 0.6f);
    }
    else if (selected)
    {
        if (auto* selectedBg = icons.getCachedDrawable ("sidebar_chat_selected_bg.svg", ZozereDidadi::sidebarSelectedItem))
            IconCache::drawArtwork (g, *selectedBg, bounds, juce::RectanglePlacement::stretchToFit);
    }

    const auto iconTint = selected ? ZozereDidadi::primary : hovered ? ZozereDidadi::iconHover : ZozereDidadi::iconDefault;
    const float iconSide = 18.0f * scale;
    auto icon = icons.getCachedImage ("conversation_icon.svg", iconTint);
    HiDPIImageComponent::drawCrisp (g, icon, { 16.0f * scale, (bounds.getHeight() - iconSide) / 2.0f, iconSide, iconSide }, scaledIcon);

    // While renaming, the editor shows the title, so the text isn't drawn under it.
    if (! isRenaming())
    {
        const float left = (18 + 16 + 10) * scale;
        // The right margin at scale 1 is 96 when the two buttons show, 48 when the close cross
        // shows, and 16 otherwise.
        const float right = hovered && ! pinned ? 2 * (buttonSize + 12) * scale : (pinned && hovered && onClose ? 48.0f : 16.0f) * scale;
        g.setColour (titleColour());
        g.setFont (getInterFont (14.0f, 400));
        g.drawText (title, juce::Rectangle<float> (left, 0.0f, bounds.getWidth() - left - right, bounds.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    // Same condition as mouseUp's close hit test.
    if (pinned && hovered && onClose)
    {
        auto circle = closeButtonBounds();
        if (mouseOnClose)
        {
            g.setColour (ZozereDidadi::sidebarTextNormal.withAlpha (0.1f));
            g.fillEllipse (circle);
        }
        auto cross = circle.reduced (circle.getWidth() * 0.3f);
        g.setColour (mouseOnClose ? ZozereDidadi::sidebarTextHover : ZozereDidadi::sidebarTextNormal);
        // The line never gets thinner than 1.5 at scales below 1.
        const float thickness = juce::jmax (1.5f * scale, 1.5f);
        g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, thickness);
        g.drawLine ({ cross.getBottomLeft(), cross.getTopRight() }, thickness);
    }
}

void ChatItemComponent::mouseEnter (const juce::MouseEvent&)
{
    instantHover();
}

void ChatItemComponent::mouseExit (const juce::MouseEvent&)
{
    // Exit also fires when the mouse moves onto a child button; isMouseOver(true) keeps the hover
    // in that case.
    if (! isMouseOver (true))
        instantUnhover();
}

void ChatItemComponent::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when the pointer crosses the close circle's edge.
    const bool overClose = pinned && onClose != nullptr && closeButtonBounds().contains (e.position);
    if (overClose != mouseOnClose)
    {
        mouseOnClose = overClose;
        repaint();
    }
}

void ChatItemComponent::mouseUp (const juce::MouseEvent& e)
{
    // Releases outside the row, popup-menu clicks and releases while renaming do nothing.
    if (! getLocalBounds().contains (e.getPosition()) || e.mods.isPopupMenu() || isRenaming())
        return;

    if (pinned && onClose && hovered && closeButtonBounds().contains (e.position))
    {
        // The copy lets the call finish even if the callback replaces onClose or deletes this row.
        auto callback = onClose;
        callback();
        return;
    }
    // Any other click selects the row; a click on the close cross has already returned.
    if (actions.select != nullptr)
        actions.select (*this);
}

void ChatItemComponent::buttonClicked (juce::Button* button)
{
    if (button == editButton.get())
    {
        // The cursor goes to normal while the layout changes under a still mouse, is resynced,
        // then set back to the hand.
        editButton->setMouseCursor (juce::MouseCursor::NormalCursor);
        startInlineEdit();
        resyncMainMouseCursorAfterStationaryLayoutChange();
        editButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else if (button == deleteButton.get())
    {
        deleteButton->setMouseCursor (juce::MouseCursor::NormalCursor);
        // Row and button keep the normal cursor while the dialog is up; the dialog callback
        // restores the hand.
        setMouseCursor (juce::MouseCursor::NormalCursor);
        confirmDelete();
        resyncMainMouseCursorAfterStationaryLayoutChange();
    }
}

void ChatItemComponent::confirmDelete()
{
    // SafePointers plus copies of the id and the remove action let the callback run safely after
    // the row or the host is gone.
    juce::Component::SafePointer<juce::Component> host (&dialogHost);
    juce::Component::SafePointer<ChatItemComponent> self (this);
    const auto id = conversationId;
    GlassyDialogComponent::showDialog (dialogHost, "Delete Conversation",
                                       "Are you sure you want to delete this conversation?\nThis action cannot be undone.",
                                       "Delete", "Cancel", [host, self, id, remove = actions.remove] (bool confirmed)
    {
        // The cursor is restored whether or not the user confirmed.
        if (self != nullptr)
        {
            self->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            self->deleteButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        }
        // Removal needs a confirmation and a living host, but not a living row, since the callback
        // holds only copies.
        if (confirmed && host != nullptr && remove != nullptr)
            remove (id);
    });
}

void ChatItemComponent::startInlineEdit()
{
    // Pinned rows can't be renamed, and a second start while editing is ignored.
    if (pinned || isRenaming())
        return;

    inlineEditor = std::make_unique<juce::TextEditor> ("RenameField");
    inlineEditor->setLookAndFeel (&transparentLookAndFeel);
    inlineEditor->setMultiLine (false);
    inlineEditor->setScrollbarsShown (false);
    inlineEditor->setBorder ({});
    inlineEditor->setIndents (0, 0);
    inlineEditor->setJustification (juce::Justification::centredLeft);
    // The scale is floored at 0.9, so the font never goes below 14.4.
    inlineEditor->setFont (icons.getCachedFont (16.0f * juce::jmax (scale, 0.9f), juce::Font::plain));
    const auto colour = titleColour();
    inlineEditor->setColour (juce::TextEditor::textColourId, colour);
    inlineEditor->setColour (juce::CaretComponent::caretColourId, colour);
    inlineEditor->setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff6bb6ff).withAlpha (0.3f));
    inlineEditor->setText (title, false);
    inlineEditor->addListener (this);
    addAndMakeVisible (*inlineEditor);
    // The buttons hide now that isRenaming is true, and resized places the new editor.
    updateButtonVisibility();
    resized();
    inlineEditor->selectAll();
    // Selecting everything first lets typing replace the old title.
    inlineEditor->grabKeyboardFocus();

    // From now until the edit finishes, clicks anywhere on the desktop reach
    // handleInlineEditOutsideClick.
    outsideClickListener = std::make_unique<InlineEditOutsideClickListener> (*this);
    juce::Desktop::getInstance().addGlobalMouseListener (outsideClickListener.get());
    repaint();
}

void ChatItemComponent::finishInlineEdit (bool commit)
{
    if (inlineEditor == nullptr)
        return;

    // Read before the editor is destroyed; surrounding spaces are trimmed.
    const auto newTitle = inlineEditor->getText().trim();
    if (outsideClickListener != nullptr)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (outsideClickListener.get());
        outsideClickListener.reset();
    }
    // Detaching the listener first keeps the editor's teardown from reaching this row's editor
    // callbacks.
    inlineEditor->removeListener (this);
    inlineEditor->setLookAndFeel (nullptr);
    removeChildComponent (inlineEditor.get());
    inlineEditor.reset();

    // An empty, unchanged or cancelled title leaves the name as it was; rename receives the
    // trimmed text.
    if (commit && newTitle.isNotEmpty() && newTitle != title)
        if (actions.rename != nullptr)
            actions.rename (conversationId, newTitle);

    updateButtonVisibility();
    repaint();
    // Only a cancelled edit resyncs the mouse cursor here.
    if (! commit)
        resyncMainMouseCursorAfterStationaryLayoutChange();
}

void ChatItemComponent::finishInlineEditAsync (bool commit)
{
    juce::Component::SafePointer<ChatItemComponent> self (this);
    // The finish is deferred to the message loop, so the editor is never destroyed while it is
    // still calling out to this row. The SafePointer skips the call if the row is gone by then.
    juce::MessageManager::callAsync ([self, commit]
    {
        if (self != nullptr)
            self->finishInlineEdit (commit);
    });
}

void ChatItemComponent::handleInlineEditOutsideClick (const juce::MouseEvent& e)
{
    if (inlineEditor == nullptr)
        return;
    // Clicks on the editor or its children leave the edit running.
    if (e.eventComponent == inlineEditor.get() || inlineEditor->isParentOf (e.eventComponent))
        return;
    // A click outside cancels rather than commits.
    finishInlineEditAsync (false);
}

// Return commits; Escape and focus loss cancel. Several of these can fire for one edit, and
// finishInlineEdit returns early once the editor is gone.
void ChatItemComponent::textEditorReturnKeyPressed (juce::TextEditor&) { finishInlineEditAsync (true); }
void ChatItemComponent::textEditorEscapeKeyPressed (juce::TextEditor&) { finishInlineEditAsync (false); }
void ChatItemComponent::textEditorFocusLost (juce::TextEditor&)        { finishInlineEditAsync (false); }
