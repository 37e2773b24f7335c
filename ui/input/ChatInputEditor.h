#pragma once

#include "ui/input/InputLineMode.h"
#include "ui/input/ScrollIndicatorFader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The message input in the input bar: a text field the window switches between a one-line and a
    growing multi-line look (see InputBarController). It keeps its text metrics cached for the
    line-mode rule, reports text changes to the window at most once per debounce interval, gives
    pasted non-Latin runs a face that can show them, draws its own fading scroll indicator and
    hands wheel events it cannot use to the chat view.

    Message thread only. */
class ChatInputEditor final : public juce::TextEditor
{
public:
    static constexpr int maxLength = 4000;
    static constexpr int debounceMs = 100;
    static constexpr int menuItemHeight = 26;
    static constexpr int menuMinimumWidth = 160;

    ChatInputEditor();
    ~ChatInputEditor() override;

    /** The chat's scroll area, which wheel movement the field cannot use goes to. */
    std::function<juce::Viewport*()> chatViewport;
    /** The text settled (100 ms after the last keystroke): whether it is empty, whether focused. */
    std::function<void (bool empty, bool focused)> onSettledChange;

    /** Re-reads the palette after a theme switch. */
    void refreshColours();

    /** Applies one look's field settings (see InputLineMode). */
    void applyLineSettings (const InputLineMode::Settings& settings);
    const InputLineMode::Settings& getLineSettings() const noexcept { return lineSettings; }

    /** Inserts text run by run, each run in the field's font or a face for its script. */
    void insertTextAtCaret (const juce::String& text) override;

    /** Escape is left to the window (it stops a running answer), so it is not used here. */
    bool keyPressed (const juce::KeyPress& key) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** Multi-line with word wrap and some text: wheel events scroll the field, not the chat. */
    bool needsInternalScrolling();
    void forwardScrollEventToChatView (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);

    const juce::String& getCachedText();
    float getCachedTextWidth();
    int getCachedLineCount();
    void invalidateTextMetricsCache (bool includeScroll);
    void updateTextMetricsCache();

    /** Runs the pending text-change report now: stops the debounce and tells the window. */
    void performDebouncedUpdate();
    bool isDebouncedUpdatePending() const noexcept { return debouncePending; }

    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    bool hasFocusFlag() const noexcept { return focused; }

    /** Makes the framework's scroll bars invisible; the field draws its own indicator instead. */
    void configureScrollbarStyle();
    void paintOverChildren (juce::Graphics& g) override;

    /** The thumb of the scroll indicator in the field's coordinates; empty when all text fits. */
    juce::Rectangle<float> getScrollIndicatorBounds() const;

private:
    class DebouncedUpdateTimer final : public juce::Timer
    {
    public:
        explicit DebouncedUpdateTimer (ChatInputEditor& o) : owner (o) {}
        void timerCallback() override { owner.performDebouncedUpdate(); }

    private:
        ChatInputEditor& owner;
    };

    struct TextMetrics
    {
        juce::String text;
        int length = 0;
        int lines = 1;
        float width = 0.0f;
        bool valid = false;
    };

    struct ScrollState
    {
        bool valid = false;
        bool needsInternalScrolling = false;
    };

    /** Draws no scroll bar: the window's look would paint a thumb over the field. */
    class HiddenScrollBarLook;

    void handleTextChange();
    juce::Viewport* findViewport() const;

    TextMetrics metrics;
    ScrollState scrollState;
    bool debouncePending = false;
    DebouncedUpdateTimer debounceTimer { *this };
    ScrollIndicatorFader indicatorFader;
    bool focused = false;
    InputLineMode::Settings lineSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatInputEditor)
};
