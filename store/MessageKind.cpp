/*
 * Maps message kinds to and from their text prefixes. of() tests the prefixes in the order of
 * recordKinds and returns the first match. record(), payload() and imagePaths() build or take
 * apart the stored text.
 */
#include "store/MessageKind.h"

namespace
{
    // Longest first where one prefix starts another ("images://" before "image://").
    constexpr MessageKind::Value recordKinds[] = { MessageKind::imagesRecord, MessageKind::imageRecord, MessageKind::audioRecord,
                                                   MessageKind::imageMemory, MessageKind::audioMemory, MessageKind::otherFilesNote };
}

const char* MessageKind::prefix (Value kind) noexcept
{
    switch (kind)
    {
        case imageRecord:    return "image://";
        case imagesRecord:   return "images://";
        case audioRecord:    return "audio://";
        case otherFilesNote: return "Attachments: ";
        case imageMemory:    return "imagememory://";
        case audioMemory:    return "audiomemory://";
        case text:           break;
    }
    // Plain text has no prefix, and any value outside the enum gives "" as well.
    return "";
}

MessageKind::Value MessageKind::of (const juce::String& content, bool mayBeRecord)
{
    if (! mayBeRecord)
        return text;
    for (auto kind : recordKinds)
        if (content.startsWith (prefix (kind)))
            return kind;
    return text;
}

juce::String MessageKind::record (Value kind, const juce::String& payload)
{
    return prefix (kind) + payload;
}

juce::String MessageKind::payload (const juce::String& content, Value kind)
{
    const juce::String p (prefix (kind));
    // Content that lacks the prefix is returned whole rather than cut.
    return content.startsWith (p) ? content.substring (p.length()) : content;
}

juce::StringArray MessageKind::imagePaths (const juce::String& content, Value kind)
{
    juce::StringArray paths;
    if (kind == imagesRecord)
        paths = juce::StringArray::fromTokens (payload (content, kind), ";", "");
    else if (kind == imageRecord)
        paths.add (payload (content, kind));
    // A single-image record with an empty or blank path ends up as an empty array.
    paths.trim();
    paths.removeEmptyStrings();
    return paths;
}
