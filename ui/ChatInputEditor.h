#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TonehavenAudioProcessorEditor;

/** The message input in the input bar. So far a single-line field in Inter 16 with a transparent
    background; the input code grows it into the multi-line field with drafts and scrolling.
    Message thread only. */
class ChatInputEditor final : public juce::TextEditor
{
public:
    static constexpr int maxLength = 4000;

    explicit ChatInputEditor (TonehavenAudioProcessorEditor& editor);

    /** Re-reads the palette after a theme switch. */
    void refreshColours();

private:
    TonehavenAudioProcessorEditor& editor;
};
