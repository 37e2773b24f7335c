#pragma once

#include "store/ConversationManager.h"

/** What a stored message is. The conversation files keep the kind as a prefix of the text
    ("audio://<path>", "imagememory://<json>" ...); this is the one place that reads and writes
    those prefixes. A prefix counts only on a record the program wrote itself (or one read from
    an older file): text a user typed or a model answered that merely starts the same way is
    text.

    Threading: pure functions; any thread. */
class MessageKind
{
public:
    enum Value : juce::uint8
    {
        text,
        imageRecord,     // "image://<path>": one image sent with a turn
        imagesRecord,    // "images://<path>;<path>...": several images
        audioRecord,     // "audio://<path>": a mix sent with a turn
        otherFilesNote,  // "Attachments: <name>, <name>": files that went with the turn by name only
        imageMemory,     // "imagememory://<json>": the hidden summary of an image
        audioMemory      // "audiomemory://<json>": the hidden summary of a mix
    };

    /** The kind of a text; mayBeRecord false makes every text plain text. */
    static Value of (const juce::String& content, bool mayBeRecord);
    static Value of (const ConversationManager::Message& m) { return of (m.content, m.mayBeRecord()); }

    /** The prefix the files use for a kind ("" for text). */
    static const char* prefix (Value kind) noexcept;
    /** The stored text of a record of this kind. */
    static juce::String record (Value kind, const juce::String& payload);
    /** What follows the prefix (the whole text for plain text). */
    static juce::String payload (const juce::String& content, Value kind);

    /** A record of files sent with a turn: image, images or audio. */
    static bool isAttachmentRecord (Value kind) noexcept { return kind == imageRecord || kind == imagesRecord || kind == audioRecord; }
    static bool isImageRecord (Value kind) noexcept      { return kind == imageRecord || kind == imagesRecord; }
    static bool isMemoryRecord (Value kind) noexcept     { return kind == imageMemory || kind == audioMemory; }

    /** The trimmed, non-empty paths of an image or images record; empty for other kinds. */
    static juce::StringArray imagePaths (const juce::String& content, Value kind);
};
