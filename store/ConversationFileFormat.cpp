/*
 * Converts conversations to and from the JSON objects kept on disk and maps conversation ids to
 * message file names. Writing goes through objectWith(), which builds an object from name/value
 * pairs. Reading checks each field's type and drops what is not text, so a damaged file yields
 * fewer messages rather than garbage. Ids that cannot serve as file names are replaced by a hash.
 */
#include "store/ConversationFileFormat.h"

#include "store/ConversationTitles.h"

#include <cstdint>

namespace
{
    // Rejects names Windows reserves for devices, e.g. "con" (case is ignored) or "COM3"; "COM0"
    // and "COM10" pass.
    bool isReservedDeviceName (const juce::String& id)
    {
        static const juce::StringArray plain { "CON", "PRN", "AUX", "NUL" };
        if (plain.contains (id, true))
            return true;
        return id.length() == 4 && (id.startsWithIgnoreCase ("COM") || id.startsWithIgnoreCase ("LPT"))
               && id[3] >= '1' && id[3] <= '9';
    }
}

bool ConversationFileFormat::isDefaultTitle (const juce::String& title)
{
    // An empty title counts as default too.
    return title.isEmpty() || title == ConversationTitles::defaultTitle;
}

// Properties are set in list order; a repeated name keeps the last value.
juce::var ConversationFileFormat::objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}

juce::var ConversationFileFormat::tombstonesToVar (const std::map<juce::String, juce::int64>& tombstones)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [id, time] : tombstones)
        object->setProperty (id, time);
    return juce::var (object);
}

juce::String ConversationFileFormat::messageFileNameFor (const juce::String& id)
{
    static const juce::String allowed ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");

    // E.g. "abc-123" becomes "abc-123.json", while an id with a dot, a slash, more than 64
    // characters, or a device name goes to the hashed form.
    if (id.isNotEmpty() && id.length() <= 64 && id.containsOnly (allowed) && ! isReservedDeviceName (id))
        return id + ".json";

    // Accumulates hash = hash * 101 + code point over every character, wrapping modulo 2^64, so
    // the same id always maps to the same file name.
    std::uint64_t hash = 0;
    for (auto p = id.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (std::uint64_t) p.getAndAdvance();

    return "c-" + juce::String::toHexString ((juce::int64) hash) + ".json";
}

juce::File ConversationFileFormat::messageFileFor (const juce::File& directory, const juce::String& id)
{
    return directory.getChildFile (messageFileNameFor (id));
}

juce::var ConversationFileFormat::conversationToVar (const Conversation& conversation)
{
    juce::Array<juce::var> messages;
    messages.ensureStorageAllocated (conversation.messages.size());
    for (const auto& m : conversation.messages)
    {
        auto message = objectWith ({ { "role", m.role }, { "content", m.content }, { "timestamp", m.timestamp } });
        // Messages of older files stay without the key, so they keep being read as they were.
        if (m.origin != Message::Origin::unknown)
            message.getDynamicObject()->setProperty ("record", m.origin == Message::Origin::program);
        messages.add (message);
    }

    return objectWith ({ { "id", conversation.id },
                         { "title", conversation.title },
                         { "createdTime", conversation.createdTime },
                         { "lastModified", conversation.lastModified },
                         { "messages", messages } });
}

juce::var ConversationFileFormat::indexEntryToVar (const Conversation& conversation)
{
    // Carries the message count, not the messages.
    return objectWith ({ { "id", conversation.id },
                         { "title", conversation.title },
                         { "createdTime", conversation.createdTime },
                         { "lastModified", conversation.lastModified },
                         { "messageCount", conversation.messages.size() } });
}

void ConversationFileFormat::readMessages (const juce::var& fileObject, juce::Array<Message>& into)
{
    // Appends to into rather than clearing it; a missing or non-array messages key adds nothing.
    if (auto* list = fileObject["messages"].getArray())
    {
        into.ensureStorageAllocated (into.size() + list->size());
        for (const auto& element : *list)
        {
            // A message that is not text is not a message: never store "Object 0x..." as one.
            if (element.getDynamicObject() == nullptr || ! element["role"].isString() || ! element["content"].isString())
                continue;
            Message m;
            m.role = element["role"].toString();
            m.content = element["content"].toString();
            // A missing timestamp reads as 0.
            m.timestamp = (juce::int64) element["timestamp"];
            const auto record = element["record"];
            // true reads as program, false as typed, and a missing or non-boolean record as
            // unknown, matching how conversationToVar writes it.
            m.origin = record.isBool() ? ((bool) record ? Message::Origin::program : Message::Origin::typed)
                                       : Message::Origin::unknown;
            into.add (m);
        }
    }

    // An answer that never arrived: the placeholder must not wait for ever after a restart.
    while (! into.isEmpty() && into.getLast().role == "assistant"
           && into.getLast().content == ConversationManager::thinkingPlaceholder)
        into.removeLast();
}

std::unique_ptr<ConversationFileFormat::Conversation> ConversationFileFormat::conversationFromVar (const juce::var& value)
{
    // Anything without a non-empty string id is rejected whole.
    if (value.getDynamicObject() == nullptr || ! value["id"].isString() || value["id"].toString().isEmpty())
        return nullptr;

    auto conversation = std::make_unique<Conversation>();
    conversation->id = value["id"].toString();
    conversation->title = value["title"].toString();
    conversation->createdTime = (juce::int64) value["createdTime"];
    conversation->lastModified = (juce::int64) value["lastModified"];
    conversation->hasDefaultTitle = isDefaultTitle (conversation->title);
    // Marked loaded because this object carried its messages, even when none survived
    // readMessages().
    conversation->messagesLoaded = true;
    readMessages (value, conversation->messages);
    return conversation;
}
