/*
 * Builds the sidebar's fixed parts as children of the window passed in rather than of itself: the
 * new-chat button, two separators, two labels and a scrolling list. The list rows are
 * ChatItemComponents that showRows recreates from a Row vector on every call, each getting its own
 * copy of one Actions set. layout places the fixed parts from an EditorLayout::Frame and scales
 * the label fonts. setVisible switches them together. applyTheme reloads the separators, the label
 * colours and each row's icons.
 */
#include "ui/editor/ConversationSidebar.h"

#include "ui/editor/NewChatButtonWithBackground.h"
#include "ui/look/SVGImageComponent.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

ConversationSidebar::ConversationSidebar (juce::Component& w, IconCache& iconCache, ChatItemComponent::Actions actions)
    : window (w), icons (iconCache), rowActions (std::move (actions))
{
    newChatButton = std::make_unique<NewChatButtonWithBackground> ("+ New chat", icons);
    newChatButton->addListener (this);
    // onNewChatLongPress is looked up when the press happens, so it can be set after construction.
    newChatButton->setLongPressCallback ([this] { if (onNewChatLongPress) onNewChatLongPress(); });
    window.addAndMakeVisible (*newChatButton);

    topSeparator = std::make_unique<SVGImageComponent>();
    bottomSeparator = std::make_unique<SVGImageComponent>();
    topSeparator->setSVG (icons, "conversations_separator_top.svg", ZozereDidadi::sidebarSeparator);
    bottomSeparator->setSVG (icons, "conversations_separator_bottom.svg", ZozereDidadi::sidebarSeparator);
    topSeparator->setPlacement (juce::RectanglePlacement::stretchToFit);
    bottomSeparator->setPlacement (juce::RectanglePlacement::stretchToFit);
    window.addAndMakeVisible (*topSeparator);
    window.addAndMakeVisible (*bottomSeparator);

    conversationsLabel.setText ("Conversations", juce::dontSendNotification);
    conversationsLabel.setBorderSize ({});
    // The label ignores clicks, so they reach whatever lies beneath it.
    conversationsLabel.setInterceptsMouseClicks (false, false);
    window.addAndMakeVisible (conversationsLabel);

    clearAllLabel.setText ("Clear All", juce::dontSendNotification);
    clearAllLabel.setJustificationType (juce::Justification::centredRight);
    clearAllLabel.setBorderSize ({});
    clearAllLabel.setTooltip ("Clear all conversations");
    clearAllLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    window.addAndMakeVisible (clearAllLabel);

    // The viewport does not own the container, which is a member of this class.
    viewport.setViewedComponent (&rowsContainer, false);
    // Only the vertical scrollbar is shown; rows never exceed the list's width.
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    window.addAndMakeVisible (viewport);
}

ConversationSidebar::~ConversationSidebar() = default;

void ConversationSidebar::buttonClicked (juce::Button* button)
{
    // A click that ended a long press is consumed here, so onNewChat does not also fire.
    if (button == newChatButton.get() && ! newChatButton->consumeLongPress() && onNewChat)
        onNewChat();
}

void ConversationSidebar::showRows (const std::vector<Row>& wanted, const EditorLayout::Frame& f, float s)
{
    // Rows are rebuilt from scratch on every call rather than updated in place.
    rows.clear();
    int y = 0;
    for (const auto& r : wanted)
    {
        // Each row uses the window as its dialog host and gets its own copy of rowActions.
        auto* row = rows.add (new ChatItemComponent (icons, window, rowActions, r.id, r.title));
        row->setScale (s);
        row->setBounds (0, y, f.rowWidth, f.rowHeight);
        rowsContainer.addAndMakeVisible (row);
        // The step can exceed the row height, leaving gaps. With a height of 50 and a step of 56,
        // rows sit at 0, 56 and 112.
        y += f.rowStep;
        if (r.pinned)
            row->setPinned (true);
        if (r.onClose)
            row->setCloseCallback (r.onClose);
        row->setSelected (r.selected);
    }

    // The container ends at the last row's bottom: 162 for those three rows, and 0 when there are
    // none.
    const int bottom = rows.isEmpty() ? 0 : rows.getLast()->getBottom();
    rowsContainer.setSize (f.rowWidth, bottom);
    // Setting the current position again makes the viewport clamp it to the new content size, so
    // the scroll stays put where it still fits.
    viewport.setViewPosition (viewport.getViewPosition());
}

void ConversationSidebar::select (const juce::String& id)
{
    // Every row whose id matches becomes selected and all others are deselected. An unknown id
    // deselects all.
    for (auto* row : rows)
        row->setSelected (row->getConversationId() == id);
}

ChatItemComponent* ConversationSidebar::findRow (const juce::String& id) const
{
    // Returns the first row with the id, or nullptr when no row has it.
    for (auto* row : rows)
        if (row->getConversationId() == id)
            return row;
    return nullptr;
}

juce::Array<ChatItemComponent*> ConversationSidebar::getRows() const
{
    juce::Array<ChatItemComponent*> all;
    for (auto* row : rows)
        all.add (row);
    return all;
}

void ConversationSidebar::layout (const EditorLayout::Frame& f, float s)
{
    newChatButton->setBounds (f.newChat);
    // A frame height of 0 is raised to 1, so the separators stay visible.
    topSeparator->setBounds (f.topSeparator.withHeight (juce::jmax (1, f.topSeparator.getHeight())));
    bottomSeparator->setBounds (f.bottomSeparator.withHeight (juce::jmax (1, f.bottomSeparator.getHeight())));
    // Font sizes follow the scale: at 1.5 the labels get 21 and 16.5.
    conversationsLabel.setFont (getInterFont (14.0f * s, 400));
    conversationsLabel.setBounds (f.conversationsLabel);
    clearAllLabel.setFont (getInterFont (11.0f * s, 400));
    clearAllLabel.setBounds (f.clearAllLabel);
    viewport.setBounds (f.sidebarList);
}

void ConversationSidebar::applyTheme()
{
    topSeparator->setSVG (icons, "conversations_separator_top.svg", ZozereDidadi::sidebarSeparator);
    bottomSeparator->setSVG (icons, "conversations_separator_bottom.svg", ZozereDidadi::sidebarSeparator);
    conversationsLabel.setColour (juce::Label::textColourId, ZozereDidadi::textSecondary);
    clearAllLabel.setColour (juce::Label::textColourId, ZozereDidadi::textSecondary);
    for (auto* row : rows)
        row->reloadIconsForTheme();
}

void ConversationSidebar::setVisible (bool shouldBeVisible)
{
    // The rows live inside the viewport, so they follow its visibility.
    for (auto* c : { static_cast<juce::Component*> (newChatButton.get()), static_cast<juce::Component*> (topSeparator.get()),
                     static_cast<juce::Component*> (bottomSeparator.get()), static_cast<juce::Component*> (&conversationsLabel),
                     static_cast<juce::Component*> (&clearAllLabel), static_cast<juce::Component*> (&viewport) })
        c->setVisible (shouldBeVisible);
}

void ConversationSidebar::resetNewChatState()
{
    // Puts the new-chat button back into its normal state, whatever hover or press state it had
    // been left in.
    newChatButton->setState (juce::Button::buttonNormal);
}
