/*
 * Turns image and mix memory structs into hidden system messages that wrap a JSON object. It reads
 * the newest such record back from a conversation's recent messages and checks whether a record
 * for a given file hash already exists. Lookups search only the last lookBackMessages messages.
 * The hash check scans the whole conversation. The MD5 helpers produce the hashes that link a
 * record to the files it describes.
 */
#include "plugin/chat/MemoryRecords.h"

#include "base/JsonText.h"
#include "store/MessageKind.h"

#include <juce_cryptography/juce_cryptography.h>

namespace MemoryRecords
{
    namespace
    {
        bool isRecord (const Message& m, MessageKind::Value kind)
        {
            return m.role == "system" && MessageKind::of (m) == kind;
        }

        juce::var recordObject (const Message& m, MessageKind::Value kind)
        {
            // Payloads that do not parse to a JSON object are skipped by the callers, so a damaged
            // record is ignored rather than read.
            return JsonText::parse (MessageKind::payload (m.content, kind));
        }

        template <typename Visit>
        void visitNewestFirst (const juce::Array<Message>& messages, MessageKind::Value kind, Visit&& visit)
        {
            // With 500 messages, first is 199, and indices 499 down to 199 are visited, which is
            // 301 messages. A visit returning true stops the walk, so only the newest valid record
            // is taken.
            const int first = juce::jmax (0, messages.size() - lookBackMessages);
            for (int i = messages.size(); --i >= first;)
            {
                const auto& m = messages.getReference (i);
                if (! isRecord (m, kind))
                    continue;
                auto object = recordObject (m, kind);
                if (object.isObject() && visit (object))
                    return;
            }
        }

        juce::var stringArray (const juce::StringArray& items)
        {
            juce::Array<juce::var> list;
            for (auto& s : items)
                list.add (s);
            return list;
        }
    }

    juce::String toRecordText (const ImageMemory& m)
    {
        auto object = JsonText::object ({ { "type", "image_memory" },
                                          { "image_hash", m.imageHash },
                                          { "created_time", m.createdTime },
                                          { "image_message_timestamp", m.imageMessageTimestamp },
                                          { "user_prompt", m.userPrompt },
                                          { "summary", m.summary },
                                          { "image_paths", stringArray (m.imagePaths) } });
        // The true argument is passed to JsonText::toString along with the object, and the
        // resulting text is wrapped as an imageMemory record.
        return MessageKind::record (MessageKind::imageMemory, JsonText::toString (object, true));
    }

    juce::String toRecordText (const AudioMemory& m)
    {
        // The measurements are nested as parsed JSON rather than as an escaped string.
        // newestAudioMemory turns them back into text.
        auto measurements = JsonText::parse (m.measurementsJson);
        auto object = JsonText::object ({ { "type", "audio_memory" },
                                          { "audio_hash", m.audioHash },
                                          { "created_time", m.createdTime },
                                          { "audio_message_timestamp", m.audioMessageTimestamp },
                                          { "user_prompt", m.userPrompt },
                                          { "summary", m.summary },
                                          { "audio_path", m.audioPath },
                                          { "filename", m.filename },
                                          { "measurements_block", m.measurementsBlock },
                                          { "measurements", measurements },
                                          { "structured_memory", m.structuredMemory } });
        return MessageKind::record (MessageKind::audioMemory, JsonText::toString (object, true));
    }

    std::optional<ImageMemory> newestImageMemory (const juce::Array<Message>& messages)
    {
        std::optional<ImageMemory> found;
        visitNewestFirst (messages, MessageKind::imageMemory, [&] (const juce::var& o)
        {
            ImageMemory m;
            // Absent fields come back as empty strings, because an absent var property converts to
            // an empty string.
            m.imageHash = o["image_hash"].toString();
            m.createdTime = (juce::int64) o["created_time"];
            m.imageMessageTimestamp = (juce::int64) o["image_message_timestamp"];
            m.userPrompt = o["user_prompt"].toString();
            m.summary = o["summary"].toString();
            // Entries in image_paths that are not strings are dropped, so a hand-edited record
            // cannot put other values into imagePaths.
            if (auto* paths = o["image_paths"].getArray())
                for (auto& p : *paths)
                    if (p.isString())
                        m.imagePaths.add (p.toString());
            found = m;
            return true;
        });
        return found;
    }

    std::optional<AudioMemory> newestAudioMemory (const juce::Array<Message>& messages)
    {
        std::optional<AudioMemory> found;
        visitNewestFirst (messages, MessageKind::audioMemory, [&] (const juce::var& o)
        {
            AudioMemory m;
            m.audioHash = o["audio_hash"].toString();
            m.createdTime = (juce::int64) o["created_time"];
            m.audioMessageTimestamp = (juce::int64) o["audio_message_timestamp"];
            m.userPrompt = o["user_prompt"].toString();
            m.summary = o["summary"].toString();
            m.audioPath = o["audio_path"].toString();
            m.filename = o["filename"].toString();
            m.measurementsBlock = o["measurements_block"].toString();
            // When the record has no measurements, measurementsJson stays empty instead of holding
            // a serialised void.
            if (o.hasProperty ("measurements") && ! o["measurements"].isVoid())
                m.measurementsJson = JsonText::toString (o["measurements"], true);
            m.structuredMemory = o["structured_memory"].toString();
            found = m;
            return true;
        });
        return found;
    }

    namespace
    {
        bool hasRecordWithHash (const juce::Array<Message>& messages, MessageKind::Value kind, const char* key,
                                const juce::String& hash)
        {
            // An empty hash, such as one from a file that could not be read, never counts as
            // already kept. In that case a new record is still written.
            if (hash.isEmpty())
                return false;
            for (const auto& m : messages)
                if (isRecord (m, kind) && recordObject (m, kind)[key].toString() == hash)
                    return true;
            return false;
        }
    }

    bool hasImageMemory (const juce::Array<Message>& messages, const juce::String& imageHash)
    {
        return hasRecordWithHash (messages, MessageKind::imageMemory, "image_hash", imageHash);
    }

    bool hasAudioMemory (const juce::Array<Message>& messages, const juce::String& audioHash)
    {
        return hasRecordWithHash (messages, MessageKind::audioMemory, "audio_hash", audioHash);
    }

    juce::String fileMd5 (const juce::File& file)
    {
        // A path that is not an existing file yields an empty string, which hasRecordWithHash
        // treats as never matching.
        if (! file.existsAsFile())
            return {};
        return juce::MD5 (file).toHexString();
    }

    juce::String imageSetHash (const juce::StringArray& paths)
    {
        juce::String joined;
        for (auto& path : paths)
        {
            // Relative paths and missing files are skipped. The digests are joined in the order of
            // paths, so the same images in a different order give a different set hash.
            if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
                joined << fileMd5 (juce::File (path)) << "\n";
        }
        return juce::MD5 (joined.toUTF8()).toHexString();
    }
}
