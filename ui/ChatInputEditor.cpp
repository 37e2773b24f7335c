/*
 * Sets up the message field. Return does not start a new line, input is capped at maxLength
 * characters, and the scrollbars and caret are hidden. Text sits with an 8 px left indent and is
 * vertically centred.
 */
#include "ui/ChatInputEditor.h"

#include "ui/Theme.h"
#include "ui/Typography.h"

ChatInputEditor::ChatInputEditor (TonehavenAudioProcessorEditor& ed)
    : juce::TextEditor ("MessageInput"), editor (ed)
{
    setMultiLine (false);
    setReturnKeyStartsNewLine (false);
    setInputRestrictions (maxLength);
    setScrollbarsShown (false);
    setCaretVisible (false);
    setIndents (8, 0);
    setFont (getInterFont (16.0f, 400));
    setJustification (juce::Justification::centredLeft);
    refreshColours();
}

// The background and outlines are transparent so the input bar shows through. applyColourToAllText
// recolours text already typed, which changing textColourId alone leaves as it was.
void ChatInputEditor::refreshColours()
{
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::textColourId, ZozereDidadi::textPrimary);
    setColour (juce::CaretComponent::caretColourId, ZozereDidadi::primary);
    setColour (juce::TextEditor::highlightColourId, ZozereDidadi::primary.withAlpha (0.25f));
    applyColourToAllText (ZozereDidadi::textPrimary);
}
