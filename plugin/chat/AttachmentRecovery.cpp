/*
 * For a turn without new attachments, decides whether earlier images or audio are sent again, and
 * which memory summaries and notes go to the model. plan reads the history newest first, within
 * MemoryRecords::lookBackMessages. It prefers a saved memory summary and reattaches files only
 * when the text seems to need them. When a referenced file is gone, it writes a note telling the
 * model to ask for it again. systemTurns then turns that plan into system messages. The keyword
 * checks are substring tests on lower-cased text.
 */
#include "plugin/chat/AttachmentRecovery.h"

#include "plugin/chat/AudioFollowUpRules.h"
#include "store/MessageKind.h"

#include <algorithm>

namespace AttachmentRecovery
{
    const char* const reattachedAudioUnavailable =
        "MEASUREMENTS: unavailable (prior audio reattached after the earlier analysis was canceled). Treat all numeric "
        "claims about loudness, peaks, frequencies, dynamics, and stereo image as not measured for this turn.\n";

    namespace
    {
        bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
        {
            for (auto* w : words)
                if (text.contains (w))
                    return true;
            return false;
        }

        bool pointsBack (const juce::String& t, std::initializer_list<const char*> nouns)
        {
            // Any listed noun or pointing word counts; " it" carries a space so it does not match
            // inside words such as "with", while endsWith also catches a text that is just "it".
            return containsAny (t, nouns) || containsAny (t, { " it", "this", "that", "above", "earlier", "previous" })
                   || t.endsWith ("it");
        }

        bool isRecordOf (const Message& m, std::initializer_list<MessageKind::Value> kinds)
        {
            // Attachment records are looked for only among user messages.
            if (m.role != "user")
                return false;
            const auto kind = MessageKind::of (m);
            return std::find (kinds.begin(), kinds.end(), kind) != kinds.end();
        }

        juce::StringArray existingFiles (const juce::StringArray& paths, int limit)
        {
            juce::StringArray found;
            for (auto& path : paths)
            {
                if (found.size() >= limit)
                    break;
                // Relative paths and files that no longer exist are skipped; at most limit paths
                // are kept, in their listed order.
                if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
                    found.add (path);
            }
            return found;
        }

        bool hasRecord (const juce::Array<Message>& messages, std::initializer_list<MessageKind::Value> kinds)
        {
            // The loop visits size-1 down to first inclusive: if lookBackMessages were 20, a
            // 50-message history checks indices 49 down to 30; an empty history checks none.
            const int first = juce::jmax (0, messages.size() - MemoryRecords::lookBackMessages);
            for (int i = messages.size(); --i >= first;)
                if (isRecordOf (messages.getReference (i), kinds))
                    return true;
            return false;
        }

        /** Files of the newest image message whose files still exist. */
        juce::StringArray newestAttachedImages (const juce::Array<Message>& messages)
        {
            const int first = juce::jmax (0, messages.size() - MemoryRecords::lookBackMessages);
            for (int i = messages.size(); --i >= first;)
            {
                const auto& m = messages.getReference (i);
                juce::StringArray paths;
                // A plural record holds ";"-separated paths and a single record holds one path;
                // both are trimmed before the existence check.
                if (isRecordOf (m, { MessageKind::imagesRecord }))
                    paths = juce::StringArray::fromTokens (MessageKind::payload (m.content, MessageKind::imagesRecord), ";", "");
                else if (isRecordOf (m, { MessageKind::imageRecord }))
                    paths.add (MessageKind::payload (m.content, MessageKind::imageRecord));
                else
                    continue;
                paths.trim();
                auto found = existingFiles (paths, maxImages);
                // A newer image message whose files are all gone is passed over for an older one
                // that still has files.
                if (! found.isEmpty())
                    return found;
            }
            return {};
        }

        juce::String newestAttachedAudio (const juce::Array<Message>& messages)
        {
            const int first = juce::jmax (0, messages.size() - MemoryRecords::lookBackMessages);
            for (int i = messages.size(); --i >= first;)
                if (isRecordOf (messages.getReference (i), { MessageKind::audioRecord }))
                    return MessageKind::payload (messages.getReference (i).content, MessageKind::audioRecord).trim();
            return {};
        }
    }

    bool refersToImage (const juce::String& t)
    {
        return pointsBack (t, { "image", "photo", "picture", "screenshot" })
               && containsAny (t, { "what", "describe", "in it", "see", "shown", "there", "who", "where" });
    }

    bool needsPixelDetail (const juce::String& t)
    {
        // Any one of these terms means the request needs the images themselves rather than the
        // saved summary.
        return containsAny (t, { "look closely", "zoom", "pixel", "exact", "precise", "where", "left", "right", "top",
                                 "bottom", "position", "value", "number", "setting", "parameter", "threshold", "ratio",
                                 "attack", "release", "db", "hz", "khz", "ms", "%", "clipping", "clip", "peak",
                                 "plugin", "plug-in", "knob", "meter" });
    }

    bool namesOneImage (const juce::String& t)
    {
        return containsAny (t, { "first", "second", "left", "right", "top", "bottom", "image 1", "image 2" });
    }

    bool refersToAudio (const juce::String& t)
    {
        return pointsBack (t, { "audio", "track", "song", "mix", "file", "listen", "hear", "heard", "sound", "vocal",
                                "voice", "singer", "music", "beat" })
               && containsAny (t, { "what", "describe", "in it", "inside", "hear", "sound", "voice", "genre", "lyrics",
                                    "language", "vocal" });
    }

    Plan plan (const juce::String& messageText, const juce::Array<Message>& messages, bool withNewImages, bool withNewAudio)
    {
        Plan p;
        const auto lower = messageText.toLowerCase();
        // Only a turn with no new attachment of either kind may reattach earlier files.
        const bool recover = ! withNewImages && ! withNewAudio;
        juce::StringArray notes;

        p.imageMemory = MemoryRecords::newestImageMemory (messages);
        // An image memory with an empty summary counts as absent, so recovery falls through to the
        // file-based path.
        if (p.imageMemory.has_value() && p.imageMemory->summary.isEmpty())
            p.imageMemory.reset();

        if (recover)
        {
            if (p.imageMemory.has_value())
            {
                const auto& listed = p.imageMemory->imagePaths;
                // A memory listing two images plus "compare them" reattaches both; "describe the
                // first" keeps only the summary; "what is the exact threshold" reattaches whatever
                // the memory lists.
                if (needsPixelDetail (lower) || (listed.size() >= 2 && ! namesOneImage (lower)))
                    p.reattachedImages = existingFiles (listed, maxImages);
            }
            else if (refersToImage (lower))
            {
                p.reattachedImages = newestAttachedImages (messages);
                // Only a conversation that had an image can have lost one.
                if (p.reattachedImages.isEmpty() && hasRecord (messages, { MessageKind::imageRecord, MessageKind::imagesRecord }))
                    notes.add ("The user is referring to a previous image attachment, but the earlier image analysis was canceled "
                               "before an image memory summary was saved, and the image file is no longer available to reattach. "
                               "Do not greet. Tell the user plainly that the previous image analysis was canceled and ask them to "
                               "attach the image again so you can inspect it.");
            }
        }

        // Audio memory is left out only when new audio comes; new images alone still carry it.
        if (! withNewAudio)
            p.audioMemory = MemoryRecords::newestAudioMemory (messages);

        if (recover && ! p.audioMemory.has_value() && refersToAudio (lower) && hasRecord (messages, { MessageKind::audioRecord }))
        {
            const auto path = newestAttachedAudio (messages);
            // The extension is taken from the last "." with the dot included; a path without a dot
            // gives empty text and fails the format check.
            const auto ext = path.fromLastOccurrenceOf (".", true, false).toLowerCase();
            // Only a WAV or MP3 file at an existing absolute path is reattached; otherwise the
            // note asks the user to attach it again.
            if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile() && (ext == ".wav" || ext == ".mp3"))
                p.reattachedAudio = path;
            else
                notes.add ("The user is referring to a previous audio attachment, but the earlier audio analysis was canceled "
                           "before an audio memory summary was saved, and the local audio file is no longer available to "
                           "reattach in a supported format. Do not greet. Tell the user plainly that the previous listen was "
                           "canceled and ask them to attach the audio again so you can analyze it.");
        }

        // Notes that were added are joined one per line into the plan's note.
        p.note = notes.joinIntoString ("\n");
        return p;
    }

    History systemTurns (const Plan& p, bool withNewImages)
    {
        // Turns go in a fixed order: recovery text, then image memory, then audio memory.
        History turns;

        if (! p.reattachedImages.isEmpty() || p.reattachedAudio.isNotEmpty() || p.note.isNotEmpty())
        {
            juce::String text;
            if (! p.reattachedImages.isEmpty())
                text << "Attachment recovery: The user is asking about a previously attached image. "
                     << "The image bytes are attached to this current turn; answer from the attached image, "
                     << "not as a greeting and not as a text-only chat.\n";
            if (p.reattachedAudio.isNotEmpty())
                text << "Attachment recovery: The user is asking about a previously attached audio file. "
                     << "The audio bytes are attached to this current turn because the earlier response "
                     << "was canceled before memory was saved. Answer from the attached audio.\n";
            if (p.note.isNotEmpty())
                text << p.note << "\n";
            turns.add ({ "system", text.trim() });
        }

        // Image memory goes in only when no new images come with this turn.
        if (! withNewImages && p.imageMemory.has_value())
            turns.add ({ "system", "Image memory summary (from earlier image analysis):\n" + p.imageMemory->summary + "\n\n"
                                       + "Safety: Do not invent visual details. If the question requires pixel-level certainty "
                                         "and the image is not attached, ask for the image again." });

        // Audio memory is added whenever the plan has one; plan already leaves it empty when new
        // audio arrives.
        if (p.audioMemory.has_value())
        {
            const auto& m = *p.audioMemory;
            juce::String text ("Audio memory (from earlier mix analysis");
            if (m.filename.isNotEmpty())
                text << " of \"" << m.filename << "\"";
            text << "):\n";
            if (m.measurementsBlock.isNotEmpty())
                text << m.measurementsBlock << "\n";
            if (m.structuredMemory.isNotEmpty())
                text << "Audio fingerprint (captured by listening on the original turn):\n" << m.structuredMemory << "\n\n";
            if (m.summary.isNotEmpty())
                text << "Prior assistant observations:\n" << m.summary << "\n\n";
            // Sections with empty fields are left out, and the follow-up rules always close the
            // audio memory turn.
            text << ChatPrompts::audioFollowUpRules();
            turns.add ({ "system", text });
        }

        return turns;
    }
}
