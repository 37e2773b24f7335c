#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What a message bubble and its tables ask of the window around them: icons, the image preview,
    editing, retry, clearing selections and the chat view's scrolling state. The editor's chat
    view implements it; a bubble without a host (in tests and the estimate path) does without.

    Threading: called on the message thread only. */
class ChatBubbleHost
{
public:
    virtual ~ChatBubbleHost() = default;

    /** A cached icon drawing tinted with colour, or nullptr. */
    virtual const juce::Drawable* getBubbleIcon (const juce::String& name, juce::Colour colour) = 0;
    virtual void showImagePreview (const juce::Image&) {}
    virtual void populateInputBarForEdit (const juce::String& /*text*/, int /*conversationIndex*/) {}
    virtual void retryLastChatRequest() {}
    /** Clears the text selection of every bubble and every table. */
    virtual void clearAllChatBubbleSelections() {}
    virtual void clearAllTableSelections() {}
    /** The display index of the answer that failed, or -1. */
    virtual int getFailedAnswerIndex() const { return -1; }
    /** Non-empty while the failed answer can be retried. */
    virtual juce::String getFailedAnswerErrorText() const { return {}; }
    /** True while the chat scrolls and for a short while after. */
    virtual bool isChatScrolling() const { return false; }
};
