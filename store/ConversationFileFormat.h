#pragma once

#include "store/ConversationManager.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

/** The shape of the store's files: a message file per conversation (its id, title, times and
    messages) and the index listing them, with the deletion tombstones. Pure conversions between
    those JSON objects and the store's records; reads and writes no file. */
class ConversationFileFormat
{
public:
    using Conversation = ConversationManager::Conversation;
    using Message = ConversationManager::Message;

    static constexpr const char* indexFileName = "index.json";
    static constexpr int schemaVersion = 2;

    /** True for an empty title and the default one. */
    static bool isDefaultTitle (const juce::String& title);

    /** id + ".json" when the id is a safe file name, otherwise "c-<hash>.json". */
    static juce::String messageFileNameFor (const juce::String& id);
    static juce::File messageFileFor (const juce::File& directory, const juce::String& id);

    /** A conversation's message file. */
    static juce::var conversationToVar (const Conversation& conversation);
    /** Null when value is not an object or has no id. */
    static std::unique_ptr<Conversation> conversationFromVar (const juce::var& value);
    /** A conversation's entry in the index (no messages, their count). */
    static juce::var indexEntryToVar (const Conversation& conversation);
    /** Appends the well-formed messages of a message file's object; an unanswered placeholder at
        the end is dropped. */
    static void readMessages (const juce::var& fileObject, juce::Array<Message>& into);

    static juce::var tombstonesToVar (const std::map<juce::String, juce::int64>& tombstones);
    static juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties);
};
