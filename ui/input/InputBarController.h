#pragma once

#include "ui/input/InputLineMode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

class ChatInputEditor;

/** The window's logic around the message input: which look the field has (one line or growing
    lines) and where it sits, the placeholder label, the unsent text of each conversation, the
    Return and Shift+Return keys and the short "slow down" notice.

    The window forwards to it and wires the hooks; the send pipeline's hooks do nothing until it
    sets them. Time and delayed calls come through setClock and setScheduler so tests can drive
    them. Message thread only; delayed calls hold an alive flag and do nothing once it is gone. */
class InputBarController
{
public:
    using Clock = std::function<juce::uint32()>;
    using Scheduler = std::function<void (int delayMs, std::function<void()> callback)>;

    static constexpr int sendIntervalMs = 300;
    static constexpr int lineModeIntervalMs = 100;
    static constexpr int rateLimitWarningMs = 2000;
    static constexpr juce::uint32 placeholderColour = 0xffb0b0b0;
    static constexpr juce::uint32 warningColour = 0xffe53e3e;
    static constexpr const char* placeholderText = "What's in your mind?...";
    static constexpr const char* rateLimitText = "Slow down! Please wait a moment...";

    InputBarController (ChatInputEditor& field, juce::Label& placeholder);
    ~InputBarController();

    //==============================================================================
    // The window's state, wired by the window.
    std::function<bool()> isShrunk = [] { return false; };
    std::function<juce::String()> currentConversationId = [] { return juce::String(); };
    std::function<bool()> isChatPanelActive = [] { return true; };

    // Hooks of the send pipeline.
    std::function<void()> onSend = [] {};
    std::function<bool()> isEditingMessage = [] { return false; };
    std::function<void()> leaveEditMode = [] {};
    std::function<void()> refreshSendButton = [] {};
    /** After the field moved: the sign-in and update overlays cover the window and come to front. */
    std::function<void()> relayoutOverlays = [] {};

    void setClock (Clock clock);
    void setScheduler (Scheduler scheduler);

    //==============================================================================
    /** Picks the look the text needs; a change of look repositions the field. */
    void updateInputLineMode();
    /** updateInputLineMode at most once per interval, and not again while the text stays empty. */
    void updateOptimizedInputLineMode();
    /** Places field and placeholder for the current look, keeping the field's x and width. */
    void repositionInputForLineMode();
    /** The field's debounced text-change report. */
    void onOptimizedTextChange (bool isEmpty, bool hasFocus);

    void saveCurrentInputDraft();
    void restoreInputDraftForConversation (const juce::String& id);
    /** Sets the text without a change report and brings look and placeholder in line with it. */
    void applyInputDraftText (const juce::String& text);

    juce::String getDraft (const juce::String& id) const;
    bool hasDraft (const juce::String& id) const;
    void forgetDraft (const juce::String& id);
    void forgetAllDrafts();

    /** A key on the field, before the field sees it: true when used. Return alone is left to the
        field, which reports it through its return-key callback (see handleReturnKey). */
    bool keyPressed (const juce::KeyPress& key);
    /** The field's return-key callback: sends, but not twice within the send interval. */
    void handleReturnKey();

    /** Shows the placeholder only while the field is empty, unfocused and no message is edited. */
    void updatePlaceholder();
    /** Puts the rate-limit notice in the placeholder label for a while, then restores it. */
    void showRateLimitWarning();
    bool isRateLimitWarningShowing() const noexcept { return warningShowing; }

    bool isSingleLine() const noexcept { return singleLineInput; }

private:
    void insertLineBreakAtCaret();
    void applyLook (const InputLineMode::Settings& settings);
    void restorePlaceholderAfterWarning();
    bool placeholderShouldShow() const;

    ChatInputEditor& field;
    juce::Label& placeholderLabel;

    bool singleLineInput = true;
    InputLineMode::Settings currentSettings;
    std::map<juce::String, juce::String> inputDrafts;

    juce::uint32 lastLineModeUpdateMs = 0;
    bool lineModeUpdatedOnce = false;
    bool textWasEmptyAtLastUpdate = true;
    bool lineModeRetryPending = false;

    juce::uint32 lastSendMs = 0;
    bool sentOnce = false;

    bool warningShowing = false;
    int warningGeneration = 0;

    Clock clock;
    Scheduler scheduler;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (InputBarController)
};
