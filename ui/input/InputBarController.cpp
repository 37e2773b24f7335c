/*
 * Wiring around the message field, driven by the window. The constructor sets the placeholder,
 * hooks the field's Return callback and starts in the one-line look. onOptimizedTextChange takes
 * the field's settled report: it refreshes the send button, keeps the conversation's draft, sets
 * the placeholder and then checks the line mode, at most once per lineModeIntervalMs.
 * InputLineMode::decide picks the look from the cached text and width, and a change of look
 * repositions the field and the placeholder. Delayed calls go through scheduler and capture the
 * shared alive flag, which the destructor clears.
 */
#include "ui/input/InputBarController.h"

#include "base/DelayedCalls.h"
#include "ui/input/ChatInputEditor.h"

InputBarController::InputBarController (ChatInputEditor& f, juce::Label& placeholder)
    : field (f),
      placeholderLabel (placeholder),
      clock ([] { return juce::Time::getMillisecondCounter(); }),
      scheduler ([] (int delayMs, std::function<void()> callback) { DelayedCalls::after (delayMs, std::move (callback)); })
{
    placeholderLabel.setText (placeholderText, juce::dontSendNotification);
    placeholderLabel.setColour (juce::Label::textColourId, juce::Colour (placeholderColour));

    field.onReturnKey = [this] { handleReturnKey(); };
    applyLook (InputLineMode::oneLine());
    // The flag is set directly, so no reposition happens during construction.
    singleLineInput = true;
    updatePlaceholder();
}

InputBarController::~InputBarController()
{
    *alive = false;
    // The alive flag, cleared just before, turns pending delayed calls into no-ops, and the hook
    // is cleared so the field cannot call into a destroyed controller.
    field.onReturnKey = nullptr;
}

void InputBarController::setClock (Clock c)
{
    clock = std::move (c);
}

void InputBarController::setScheduler (Scheduler s)
{
    scheduler = std::move (s);
}

//==============================================================================
void InputBarController::applyLook (const InputLineMode::Settings& settings)
{
    // applyLineSettings is only called on a real change, since each call resets the field's setup
    // and its caches.
    if (field.getLineSettings() != settings)
        field.applyLineSettings (settings);
}

void InputBarController::updateInputLineMode()
{
    const auto& text = field.getCachedText();
    const auto settings = InputLineMode::decide (text, field.getCachedTextWidth(), field.getWidth());

    // The time and emptiness recorded here are what updateOptimizedInputLineMode checks against.
    lastLineModeUpdateMs = clock();
    lineModeUpdatedOnce = true;
    textWasEmptyAtLastUpdate = text.isEmpty();

    const bool wasSingleLine = singleLineInput;
    applyLook (settings);
    singleLineInput = ! settings.multiLine;
    // The field is only moved when the look switches between one line and several.
    if (wasSingleLine != singleLineInput)
        repositionInputForLineMode();
}

void InputBarController::updateOptimizedInputLineMode()
{
    const bool empty = field.isEmpty();
    // Going from empty to empty does nothing.
    if (empty && textWasEmptyAtLastUpdate)
        return;

    const auto elapsed = clock() - lastLineModeUpdateMs;
    // For example, a last update at 1000 and a clock at 1040 give 40 < 100, so a retry is
    // scheduled in 60 ms; only one retry is pending at a time.
    if (lineModeUpdatedOnce && elapsed < (juce::uint32) lineModeIntervalMs)
    {
        // A change inside the interval is not dropped: it is looked at once the interval is over.
        if (! lineModeRetryPending)
        {
            lineModeRetryPending = true;
            scheduler (lineModeIntervalMs - (int) elapsed, [flag = alive, this]
            {
                if (! *flag)
                    return;
                lineModeRetryPending = false;
                // By now the interval is over, so this normally goes through to
                // updateInputLineMode.
                updateOptimizedInputLineMode();
            });
        }
        return;
    }
    updateInputLineMode();
}

void InputBarController::repositionInputForLineMode()
{
    const auto placement = InputLineMode::place (isShrunk(), ! singleLineInput, field.getX(), field.getWidth());
    field.setBounds (placement.field);
    placeholderLabel.setBounds (placement.placeholder);
    // The label starts left of the field; its border puts the text where typed text starts.
    const int textX = placement.field.getX() + field.getBorder().getLeft() + field.getLeftIndent();
    // For example, a field at x 40 with a 2 px border and an 8 px indent gives textX 50; a
    // placeholder at x 30 then gets a 20 px left border.
    placeholderLabel.setBorderSize ({ 0, textX - placement.placeholder.getX(), 0, 0 });
    relayoutOverlays();
}

//==============================================================================
void InputBarController::onOptimizedTextChange (bool isEmpty, bool hasFocus)
{
    refreshSendButton();

    // Edit mode is left before the draft is saved, so an emptied field then erases the draft
    // instead of being skipped.
    if (isEmpty && isEditingMessage())
        leaveEditMode();
    saveCurrentInputDraft();

    // The notice stays up over an empty field until its time is over.
    const bool show = isEmpty && ((! hasFocus && ! isEditingMessage()) || warningShowing);
    placeholderLabel.setVisible (show);
    field.setCaretVisible (! show);

    updateOptimizedInputLineMode();
}

//==============================================================================
void InputBarController::saveCurrentInputDraft()
{
    // Nothing is saved while another panel is active, while a message is being edited, or when the
    // conversation id is empty.
    if (! isChatPanelActive() || isEditingMessage())
        return;
    const auto id = currentConversationId();
    if (id.isEmpty())
        return;
    const auto text = field.getText();
    // Empty text erases the entry, so hasDraft stays false for it.
    if (text.isEmpty())
        inputDrafts.erase (id);
    else
        inputDrafts[id] = text;
}

void InputBarController::restoreInputDraftForConversation (const juce::String& id)
{
    // An unknown id gives an empty string, which clears the field.
    applyInputDraftText (getDraft (id));
}

void InputBarController::applyInputDraftText (const juce::String& text)
{
    // A one-line field would turn the draft's line breaks into spaces.
    if (text.containsChar ('\n'))
        applyLook (InputLineMode::multiLine (InputLineMode::countLines (text)));

    // false means no change report, so handleTextChange does not run; the cache is dropped by
    // hand, and the look is set directly, without the interval.
    field.setText (text, false);
    field.invalidateTextMetricsCache (true);
    updateInputLineMode();
    updatePlaceholder();
}

juce::String InputBarController::getDraft (const juce::String& id) const
{
    const auto it = inputDrafts.find (id);
    return it != inputDrafts.end() ? it->second : juce::String();
}

bool InputBarController::hasDraft (const juce::String& id) const
{
    return getDraft (id).isNotEmpty();
}

void InputBarController::forgetDraft (const juce::String& id)
{
    inputDrafts.erase (id);
}

void InputBarController::forgetAllDrafts()
{
    inputDrafts.clear();
}

//==============================================================================
bool InputBarController::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers().withoutMouseButtons();
    // Only Shift alone counts; any other modifier with Return goes to the field. Held mouse
    // buttons are ignored.
    if (key.getKeyCode() == juce::KeyPress::returnKey && mods == juce::ModifierKeys (juce::ModifierKeys::shiftModifier))
    {
        insertLineBreakAtCaret();
        return true;
    }
    return false;
}

void InputBarController::insertLineBreakAtCaret()
{
    // The field switches to multi-line before the break goes in and is moved to fit the new look.
    if (singleLineInput)
    {
        applyLook (InputLineMode::multiLine (1));
        singleLineInput = false;
        repositionInputForLineMode();
    }

    const int caret = field.getCaretPosition();
    const int lengthBefore = field.getTotalNumChars();
    // A selection stays as it is: the break goes in at the caret, not over the selection.
    field.setHighlightedRegion ({ caret, caret });
    field.insertTextAtCaret ("\n");
    // The caret only moves when the break went in; at maxLength nothing is inserted.
    if (field.getTotalNumChars() > lengthBefore)
        field.setCaretPosition (caret + 1);

    field.invalidateTextMetricsCache (true);
    updateInputLineMode();
}

void InputBarController::handleReturnKey()
{
    const auto now = clock();
    // Sends closer together than sendIntervalMs are dropped; for example, a send at 1000 and one
    // at 1200 are 200 < 300 apart, so the second is ignored.
    if (sentOnce && now - lastSendMs < (juce::uint32) sendIntervalMs)
        return;
    sentOnce = true;
    lastSendMs = now;
    onSend();
}

//==============================================================================
bool InputBarController::placeholderShouldShow() const
{
    return field.isEmpty() && ! field.hasKeyboardFocus (true) && ! isEditingMessage();
}

void InputBarController::updatePlaceholder()
{
    // The notice stays up over an empty field until its time is over.
    const bool show = (warningShowing && field.isEmpty()) || placeholderShouldShow();
    placeholderLabel.setVisible (show);
    field.setCaretVisible (! show);
}

void InputBarController::showRateLimitWarning()
{
    warningShowing = true;
    // Each notice takes a new generation number, which its own callback compares on expiry.
    const int generation = ++warningGeneration;
    placeholderLabel.setText (rateLimitText, juce::dontSendNotification);
    placeholderLabel.setColour (juce::Label::textColourId, juce::Colour (warningColour));
    placeholderLabel.setVisible (true);
    field.setCaretVisible (false);

    scheduler (rateLimitWarningMs, [flag = alive, this, generation]
    {
        // A newer notice restarts the time; only its own callback restores the label.
        if (*flag && generation == warningGeneration)
            restorePlaceholderAfterWarning();
    });
}

void InputBarController::restorePlaceholderAfterWarning()
{
    // The text and colour go back to the placeholder's, and updatePlaceholder decides whether the
    // label stays visible.
    warningShowing = false;
    placeholderLabel.setText (placeholderText, juce::dontSendNotification);
    placeholderLabel.setColour (juce::Label::textColourId, juce::Colour (placeholderColour));
    updatePlaceholder();
}
