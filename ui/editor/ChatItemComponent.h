#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class IconButton;
class IconCache;

/** One row of the sidebar: a conversation (with Edit and Delete on hover and inline rename) or
    the pinned "Top Trending" row (with an optional close button). What a click, a confirmed
    delete and a rename do is up to the sidebar that owns the row (Actions). Sizes are 300 × 50 design units times the row scale.

    Threading: message thread only; the rename's delayed actions check that the row still exists. */
class ChatItemComponent final : public juce::Component,
                                private juce::Button::Listener,
                                private juce::TextEditor::Listener
{
public:
    struct Actions
    {
        std::function<void (ChatItemComponent&)> select;
        /** The person confirmed deleting the conversation. */
        std::function<void (const juce::String& conversationId)> remove;
        std::function<void (const juce::String& conversationId, const juce::String& newTitle)> rename;
    };

    /** dialogHost shows the delete confirmation; it and icons must outlive the row. */
    ChatItemComponent (IconCache& icons, juce::Component& dialogHost, Actions actions,
                       const juce::String& conversationId, const juce::String& title);
    ~ChatItemComponent() override;

    const juce::String& getConversationId() const noexcept { return conversationId; }
    const juce::String& getTitle() const noexcept          { return title; }

    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    void setDisabled (bool shouldBeDisabled);
    void setPinned (bool shouldBePinned);
    bool isPinned() const noexcept { return pinned; }
    void setScale (float newScale);
    void updateTitle (const juce::String& newTitle);
    void setCloseCallback (std::function<void()> callback) { onClose = std::move (callback); }

    void instantHover();
    void instantUnhover();
    void instantSelect() { setSelected (true); }
    bool isHovered() const noexcept { return hovered; }
    void reloadIconsForTheme();

    void startInlineEdit();
    void finishInlineEdit (bool commit);
    void cancelInlineEdit() { finishInlineEdit (false); }
    void handleInlineEditOutsideClick (const juce::MouseEvent& e);
    bool isRenaming() const noexcept { return inlineEditor != nullptr; }
    juce::TextEditor* getInlineEditor() noexcept { return inlineEditor.get(); }

    IconButton& getEditButton() noexcept   { return *editButton; }
    IconButton& getDeleteButton() noexcept { return *deleteButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** A global mouse listener that turns a press outside the rename field into a cancel. */
    class InlineEditOutsideClickListener final : public juce::MouseListener
    {
    public:
        explicit InlineEditOutsideClickListener (ChatItemComponent& row) : owner (row) {}
        void mouseDown (const juce::MouseEvent& e) override { owner.handleInlineEditOutsideClick (e); }

    private:
        ChatItemComponent& owner;
    };

    /** The rename field paints no background and no outline. */
    class TransparentTextEditorLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        void fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&) override {}
        void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    };

private:
    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void confirmDelete();
    void finishInlineEditAsync (bool commit);
    juce::Rectangle<float> closeButtonBounds() const;
    juce::Colour titleColour() const;
    void updateButtonVisibility();

    IconCache& icons;
    juce::Component& dialogHost;
    Actions actions;
    juce::String conversationId, title;
    bool selected = false, disabled = false, pinned = false, hovered = false, mouseOnClose = false;
    float scale = 1.0f;
    std::function<void()> onClose;

    std::unique_ptr<IconButton> editButton, deleteButton;
    std::unique_ptr<juce::TextEditor> inlineEditor;
    std::unique_ptr<InlineEditOutsideClickListener> outsideClickListener;
    TransparentTextEditorLookAndFeel transparentLookAndFeel;
    juce::Image scaledIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatItemComponent)
};
