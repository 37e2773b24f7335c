/*
 * Decides which stream errors are retried without asking and how long each automatic retry waits,
 * and holds the text sent in place of the user's message when a cut-off answer is continued.
 */
#include "plugin/chat/AutoRetryPolicy.h"

namespace AutoRetryPolicy
{
    const char* const continuationPrompt =
        "Continue your previous response from exactly where you stopped \xe2\x80\x94 your last sentence was cut off "
        "mid-stream by a network drop, not by you finishing. Do NOT restart, do NOT greet, do NOT summarize, and do NOT "
        "repeat any text you have already written. Pick up at the next character / word / sentence that would have come "
        "next, and continue until the response is complete.";

    bool isNetworkError (const juce::String& message)
    {
        // Matched by prefix, so any error text that begins with one of these three phrases counts,
        // whatever follows.
        return message.startsWith ("Couldn't reach Tonehaven") || message.startsWith ("Tonehaven is busy")
               || message.startsWith ("Tonehaven is having trouble");
    }

    int delayMsForAttempt (int attempt)
    {
        // Attempt 0 or 1 waits 1500 ms; attempt 2 and anything higher wait 3500 ms.
        return attempt <= 1 ? 1500 : 3500;
    }
}
