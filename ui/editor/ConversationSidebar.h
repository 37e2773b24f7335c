#pragma once

#include "ui/editor/ChatItemComponent.h"
#include "ui/editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class IconCache;
class NewChatButtonWithBackground;
class SVGImageComponent;

/** The sidebar's conversation list and what frames it: the "+ New chat" pill, the separators,
    the "Conversations" and "Clear All" labels, and the scrolling column of rows. Its widgets are
    children of the window (so they share its coordinates); which rows there are is the owner's
    choice, handed over as Row descriptions.

    Threading: message thread only. */
class ConversationSidebar final : private juce::Button::Listener
{
public:
    struct Row
    {
        juce::String id, title;
        bool selected = false, pinned = false;
        /** A close button on the row when set. */
        std::function<void()> onClose;
    };

    /** Adds the widgets to window, which also shows the rows' dialogs; it and icons must
        outlive the sidebar. rowActions is what every row's click, delete and rename do. */
    ConversationSidebar (juce::Component& window, IconCache& icons, ChatItemComponent::Actions rowActions);
    ~ConversationSidebar() override;

    /** The pill was clicked (a click that ends a long press does not count). */
    std::function<void()> onNewChat;
    std::function<void()> onNewChatLongPress;

    /** Replaces every row, placed for the frame's row size and the scale. */
    void showRows (const std::vector<Row>& rows, const EditorLayout::Frame& frame, float scale);
    /** Marks the row with this id selected and every other one not. */
    void select (const juce::String& id);
    ChatItemComponent* findRow (const juce::String& id) const;
    juce::Array<ChatItemComponent*> getRows() const;

    void layout (const EditorLayout::Frame& frame, float scale);
    void applyTheme();
    void setVisible (bool shouldBeVisible);
    /** Drops the pill's pressed look once the window lost the focus. */
    void resetNewChatState();

    bool isClearAllLabel (const juce::Component* c) const noexcept { return c == &clearAllLabel; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    NewChatButtonWithBackground& getNewChatButton() noexcept { return *newChatButton; }

private:
    void buttonClicked (juce::Button* button) override;

    juce::Component& window;
    IconCache& icons;
    ChatItemComponent::Actions rowActions;

    std::unique_ptr<NewChatButtonWithBackground> newChatButton;
    std::unique_ptr<SVGImageComponent> topSeparator, bottomSeparator;
    juce::Label conversationsLabel, clearAllLabel;
    juce::Viewport viewport;
    juce::Component rowsContainer;
    juce::OwnedArray<ChatItemComponent> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConversationSidebar)
};
