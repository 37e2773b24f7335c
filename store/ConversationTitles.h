#pragma once

#include <juce_core/juce_core.h>

/** The local rules that turn a conversation's first words into a sidebar title. Pure functions,
    callable from any thread. */
namespace ConversationTitles
{
    /** The text every default title shows. */
    inline const char* const defaultTitle = "New Conversation";

    /** A title of at most 50 characters for text: the smart title when one applies, otherwise
        the text itself with line breaks and repeated spaces folded. Never empty. */
    juce::String generateTitleFromMessage (const juce::String& text);

    /** A title from the phrasing of text (questions, requests for help, mixing or coding
        sentences, the first sentence), or empty when no rule gives one. */
    juce::String createSmartTitle (const juce::String& text);

    /** A user message that names attachments rather than words ("audio://", "images://",
        "image://"): the file name of its first attachment without extension, or empty. */
    juce::String attachmentNameOf (const juce::String& trimmedContent);

    /** True for a message content that carries attachments rather than words. */
    bool isAttachmentMessage (const juce::String& trimmedContent);

    /** The text a title generator gets for a conversation, from its first user text and its
        first attachment name (empty when the user has said nothing yet). */
    juce::String titleContext (const juce::String& attachmentName, const juce::String& firstText);
}
