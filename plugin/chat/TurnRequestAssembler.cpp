/*
 * Turns a stored turn into a PendingChatRequest and a request into dispatch arguments. assemble
 * picks the message text, the turn's own files or else recovery's reattached ones, copies the
 * given hashes and measurements, and puts recovery's system turns before the history window;
 * dispatchFor passes that on or rewrites it as a continuation.
 */
#include "plugin/chat/TurnRequestAssembler.h"

#include "plugin/chat/AutoRetryPolicy.h"
#include "plugin/chat/ChatHistoryWindow.h"

namespace TurnRequestAssembler
{
    const char* const measurementsUnavailable =
        "MEASUREMENTS: unavailable (DSP analysis still running or failed). Treat all numeric claims about loudness, "
        "peaks, frequencies, dynamics, and stereo image as not measured for this turn.\n";

    juce::String messageTextFor (const Turn& turn)
    {
        // Typed text wins; images are checked before audio, so a textless turn with both sends the
        // images-only text, and a turn with nothing yields an empty string.
        if (turn.typedText.isNotEmpty())
            return turn.typedText;
        if (! turn.imagePaths.isEmpty())
            return imagesOnlyText;
        if (turn.audioPath.isNotEmpty())
            return audioOnlyText;
        return {};
    }

    PendingChatRequest assemble (const Turn& turn, const juce::Array<Message>& messages,
                                 const AttachmentRecovery::Plan& recovery,
                                 const juce::String& measurementsPrompt, const juce::String& measurementsJson,
                                 const juce::String& imageHash, const juce::String& audioHash)
    {
        PendingChatRequest r;
        r.conversationId = turn.conversationId;
        r.messageText = messageTextFor (turn);

        r.hasImages = ! turn.imagePaths.isEmpty();
        r.allImagePaths = turn.imagePaths;
        // hasImages and allImagePaths reflect only the turn's own images, while the sent list
        // falls back to recovery's reattached images; paths beyond maxImages are removed from the
        // end, keeping the first ones.
        r.imagePaths = r.hasImages ? turn.imagePaths : recovery.reattachedImages;
        while (r.imagePaths.size() > AttachmentRecovery::maxImages)
            r.imagePaths.remove (r.imagePaths.size() - 1);
        r.imageHash = imageHash;

        // A mix sent again is answered like a new one: its memory block is filtered and kept.
        r.audioPath = turn.audioPath.isNotEmpty() ? turn.audioPath : recovery.reattachedAudio;
        r.hasAudio = r.audioPath.isNotEmpty();
        if (r.audioPath.isNotEmpty())
            r.audioPaths.add (r.audioPath);
        r.audioHash = audioHash;
        r.audioMessageTimestamp = turn.audioMessageTimestamp;
        r.measurementsPrompt = measurementsPrompt;
        r.measurementsJson = measurementsJson;

        r.history = AttachmentRecovery::systemTurns (recovery, r.hasImages);
        r.history.addArray (ChatHistoryWindow::buildRequestHistory (messages, turn.firstTurnMessageIndex));
        return r;
    }

    Dispatch dispatchFor (const PendingChatRequest& request)
    {
        Dispatch d;
        d.history = request.history;
        // A continuation with an empty partial answer falls through and is sent as assembled,
        // files and measurements included.
        if (request.isContinuation && request.partialResponse.isNotEmpty())
        {
            // The turn and the cut-off answer follow the stored history, so the continuation
            // prompt comes after the text it asks to continue.
            d.history.add ({ "user", request.messageText });
            d.history.add ({ "assistant", request.partialResponse });
            d.messageText = juce::String (juce::CharPointer_UTF8 (AutoRetryPolicy::continuationPrompt));
            return d;
        }

        d.messageText = request.messageText;
        d.imagePaths = request.imagePaths;
        d.audioPaths = request.audioPaths;
        d.measurementsPrompt = request.measurementsPrompt;
        return d;
    }
}
