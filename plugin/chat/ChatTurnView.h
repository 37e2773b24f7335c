#pragma once

#include <juce_core/juce_core.h>

/** What a window does for the chat pipeline: shows a turn as it goes.

    Threading: every call arrives on the message thread. */
class ChatTurnView
{
public:
    virtual ~ChatTurnView() = default;

    /** The send icon, the header's size controls and the animation timer follow this. */
    virtual void generatingChanged (bool isGenerating) = 0;
    /** Shows the conversation's messages again (the chat view's window of them). */
    virtual void reloadConversation (const juce::String& conversationId) = 0;
    /** Appends answer text to the chat view's streaming bubble; false when there is none. */
    virtual bool appendToStreamingBubble (const juce::String& text) = 0;
    /** Redraws the streaming state from the store at the next chance (at most one pending). */
    virtual void scheduleStreamingUIUpdate() = 0;
    virtual void finalizeStreamingBubble() = 0;
    /** After a send: input and draft cleared, chips removed, line mode refreshed. */
    virtual void clearInputAfterSend (const juce::String& conversationId) = 0;
    virtual void focusInput() = 0;
    /** The Retry control under the message at this conversation index; -1 hides it. */
    virtual void showRetryChip (int conversationIndex) = 0;
    virtual void showRateLimitWarning() = 0;
    /** Puts the text of a message being edited into the input, caret at the end. */
    virtual void showTextForEdit (const juce::String& text) = 0;
    /** The thinking dots moved on. */
    virtual void thinkingTick() {}
};
