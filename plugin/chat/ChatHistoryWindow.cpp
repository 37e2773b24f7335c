/*
 * Turns a stored conversation into two things: the history sent with a request and the list the
 * chat view shows, plus how much of that list stays hidden. buildRequestHistory walks backward
 * from endIndex so that the byte cap drops the oldest messages first, then reverses the result to
 * oldest first. displayMessages keeps each message's index in the stored conversation so the view
 * can map back to it. The paging functions count back from the current hidden boundary in that
 * display list.
 */
#include "plugin/chat/ChatHistoryWindow.h"

#include "service/AnswerOrigin.h"
#include "store/MessageKind.h"

namespace ChatHistoryWindow
{
    bool isMemoryRecord (const Message& m)
    {
        return MessageKind::isMemoryRecord (MessageKind::of (m));
    }

    bool isInternal (const Message& m)
    {
        // An assistant message whose whole content is the thinking placeholder has no answer text
        // yet, so it is internal like the records.
        if (m.role == "assistant" && m.content == ConversationManager::thinkingPlaceholder)
            return true;
        const auto kind = MessageKind::of (m);
        return MessageKind::isAttachmentRecord (kind) || MessageKind::isMemoryRecord (kind);
    }

    History buildRequestHistory (const juce::Array<Message>& messages, int endIndex)
    {
        endIndex = juce::jlimit (0, messages.size(), endIndex);
        // Only the last maxHistoryMessages indices before endIndex are scanned, and skipped
        // internal messages still use up that window, so fewer than 400 pairs may be sent.
        const int first = juce::jmax (0, endIndex - maxHistoryMessages);

        History newestFirst;
        size_t bytes = 0;
        for (int i = endIndex; --i >= first;)
        {
            const auto& m = messages.getReference (i);
            if (isInternal (m))
                continue;
            bytes += m.content.getNumBytesAsUTF8();
            // The message that crosses the byte cap is dropped along with every older one; the
            // loop stops instead of going on to look for smaller messages.
            if (bytes > maxHistoryBytes)
                break;
            newestFirst.add ({ m.role, m.content });
        }

        History history;
        history.ensureStorageAllocated (newestFirst.size());
        for (int i = newestFirst.size(); --i >= 0;)
            history.add (newestFirst.getReference (i));
        return history;
    }

    juce::Array<ChatDisplayMessage> displayMessages (const juce::Array<Message>& messages)
    {
        juce::Array<ChatDisplayMessage> shown;
        for (int i = 0; i < messages.size(); ++i)
        {
            const auto& m = messages.getReference (i);
            // System turns and memory records are left out, but attachment records stay visible.
            if (m.role == "system" || isMemoryRecord (m))
                continue;
            auto text = m.hasDisplayContent ? m.displayContent : m.content;
            // Who answered, when the service said, as a small line under a finished answer.
            if (m.role == "assistant" && ! m.hasDisplayContent && m.answeredBy.isNotEmpty())
                text << "\n\n*" << juce::String::fromUTF8 ("\xe2\x80\x94 ") << AnswerOrigin::describe (m.answeredBy).removeCharacters ("*_[]()`<>#|\\") << "*";
            // The record flag is set only for user messages that may be records, so the view opens
            // files only from those.
            shown.add ({ text, m.role == "user", i, m.role == "user" && m.mayBeRecord() });
        }
        return shown;
    }

    namespace
    {
        /** Messages to reveal going back from `end` (exclusive) until at least minChars of text
            and minMessages messages, at most maxMessagesPerPage. */
        int pageBack (const juce::Array<ChatDisplayMessage>& all, int end, int minChars)
        {
            int count = 0, chars = 0;
            // Counts back until both minimums are met or the page limit is hit. With 800-character
            // messages and minChars 1500, one message gives 800, two give 1600 with count 2, so 2
            // are revealed.
            for (int i = end; --i >= 0 && count < maxMessagesPerPage;)
            {
                chars += all.getReference (i).text.length();
                ++count;
                if (chars >= minChars && count >= minMessagesPerPage)
                    break;
            }
            return count;
        }
    }

    int initialHiddenCount (const juce::Array<ChatDisplayMessage>& all)
    {
        // The result is never negative: pageBack counts at most `end` messages.
        return all.size() - pageBack (all, all.size(), initialMinChars);
    }

    int hiddenCountAfterShowingMore (const juce::Array<ChatDisplayMessage>& all, int hiddenCount)
    {
        // Clamping first keeps pageBack from starting past the end of the list or below zero.
        hiddenCount = juce::jlimit (0, all.size(), hiddenCount);
        return hiddenCount - pageBack (all, hiddenCount, moreMinChars);
    }
}
