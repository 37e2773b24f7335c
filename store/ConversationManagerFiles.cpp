// ConversationManager: the store on disk (index, message files, merge save, legacy migration).

#include "store/ConversationManager.h"

#include "base/JsonFiles.h"
#include "store/ConversationTitles.h"
#include "store/InterProcessFileLock.h"
#include "store/PlatformPaths.h"
#include "store/StoreMerge.h"
#include "store/StoreRecovery.h"

#include <algorithm>
#include <cstdint>

namespace
{
    // The index lives beside the message files, so every directory scan below skips this name.
    const char* const indexFileName = "index.json";
    constexpr int schemaVersion = 2;

    bool isDefaultTitle (const juce::String& title)
    {
        return title.isEmpty() || title == ConversationTitles::defaultTitle;
    }

    // Windows device names (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9), matched case-insensitively.
    // An id equal to one of them gets a hashed file name instead: "com3" matches, while "COM0" and
    // "COM10" do not.
    bool isReservedDeviceName (const juce::String& id)
    {
        static const juce::StringArray plain { "CON", "PRN", "AUX", "NUL" };
        if (plain.contains (id, true))
            return true;
        return id.length() == 4 && (id.startsWithIgnoreCase ("COM") || id.startsWithIgnoreCase ("LPT"))
               && id[3] >= '1' && id[3] <= '9';
    }

    // Builds a DynamicObject with the given properties; the returned var holds the
    // reference-counted object.
    juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* object = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            object->setProperty (name, value);
        return juce::var (object);
    }

    // One property per deleted id, with its deletion time as the value.
    juce::var tombstonesToVar (const std::map<juce::String, juce::int64>& tombstones)
    {
        auto* object = new juce::DynamicObject();
        for (const auto& [id, time] : tombstones)
            object->setProperty (id, time);
        return juce::var (object);
    }
}

// One recursive mutex shared by every ConversationManager in the process. It is recursive because
// loadFromStore holds it while calling migrateLegacyStore, which locks it again.
std::recursive_mutex& ConversationManager::storeMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

juce::var ConversationManager::parseJsonFileOrSetAside (const juce::File& file) const
{
    return JsonFiles::parseOrSetAside (file, now());
}

//==============================================================================
juce::String ConversationManager::messageFileNameFor (const juce::String& id)
{
    // An id of 1 to 64 letters, digits, '-' or '_' that is not a device name is its own file name:
    // "abc" gives "abc.json". Any other id is hashed.
    static const juce::String allowed ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");

    if (id.isNotEmpty() && id.length() <= 64 && id.containsOnly (allowed) && ! isReservedDeviceName (id))
        return id + ".json";

    // A base-101 polynomial over the code points, wrapping mod 2^64. For "a b": 97, then 97*101+32
    // = 9829, then 9829*101+98 = 992827, which gives "c-f263b.json". Different ids can share a
    // hash, so adoptUnlistedMessageFiles checks that a file's name is the one its id maps to.
    std::uint64_t hash = 0;
    for (auto p = id.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (std::uint64_t) p.getAndAdvance();

    return "c-" + juce::String::toHexString ((juce::int64) hash) + ".json";
}

juce::File ConversationManager::messageFileFor (const juce::File& directory, const juce::String& id)
{
    return directory.getChildFile (messageFileNameFor (id));
}

// The full record written to a conversation's message file; the index holds only the summary from
// indexEntryToVar.
juce::var ConversationManager::conversationToVar (const Conversation& conversation)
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

// messageCount is read back by loadFromStore into savedStates. This lets collectPendingWrites tell
// that a conversation is unchanged once its messages are loaded.
juce::var ConversationManager::indexEntryToVar (const Conversation& conversation)
{
    return objectWith ({ { "id", conversation.id },
                         { "title", conversation.title },
                         { "createdTime", conversation.createdTime },
                         { "lastModified", conversation.lastModified },
                         { "messageCount", conversation.messages.size() } });
}

// Appends to into without clearing it. A missing timestamp reads as 0. "record" maps true to
// program, false to typed and absent to unknown, mirroring conversationToVar.
void ConversationManager::readMessages (const juce::var& fileObject, juce::Array<Message>& into)
{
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
            m.timestamp = (juce::int64) element["timestamp"];
            const auto record = element["record"];
            m.origin = record.isBool() ? ((bool) record ? Message::Origin::program : Message::Origin::typed)
                                       : Message::Origin::unknown;
            into.add (m);
        }
    }

    // An answer that never arrived: the placeholder must not wait for ever after a restart.
    while (! into.isEmpty() && into.getLast().role == "assistant" && into.getLast().content == thinkingPlaceholder)
        into.removeLast();
}

// Null unless value is an object whose id is a non-empty string. The result counts as loaded
// because its messages come from the same value.
std::unique_ptr<ConversationManager::Conversation> ConversationManager::conversationFromVar (const juce::var& value)
{
    if (value.getDynamicObject() == nullptr || ! value["id"].isString() || value["id"].toString().isEmpty())
        return nullptr;

    auto conversation = std::make_unique<Conversation>();
    conversation->id = value["id"].toString();
    conversation->title = value["title"].toString();
    conversation->createdTime = (juce::int64) value["createdTime"];
    conversation->lastModified = (juce::int64) value["lastModified"];
    conversation->hasDefaultTitle = isDefaultTitle (conversation->title);
    conversation->messagesLoaded = true;
    readMessages (value, conversation->messages);
    return conversation;
}

// The flag is set before reading, so a missing or unreadable file leaves the list empty and is
// never retried. Without a store directory nothing is read.
void ConversationManager::ensureMessagesLoaded (Conversation& conversation)
{
    if (conversation.messagesLoaded)
        return;

    conversation.messagesLoaded = true;
    if (storeDirectory == juce::File())
        return;

    std::lock_guard<std::recursive_mutex> guard (storeMutex());
    readMessages (parseJsonFileOrSetAside (messageFileFor (storeDirectory, conversation.id)), conversation.messages);
}

//==============================================================================
std::vector<ConversationManager::PendingWrite> ConversationManager::collectPendingWrites() const
{
    // A conversation whose messages were never loaded is skipped: its file on disk is already
    // complete, and writing the empty list would erase it. Any other conversation is written when
    // its title is dirty, when it has no saved state, or when its lastModified or message count
    // differs from the last save.
    std::vector<PendingWrite> pending;
    for (const auto& c : conversations)
    {
        if (! c->messagesLoaded)
            continue;

        auto saved = savedStates.find (c->id);
        if (titleDirtyIds.count (c->id) == 0 && saved != savedStates.end()
            && saved->second.lastModified == c->lastModified && saved->second.messageCount == c->messages.size())
            continue;

        pending.push_back ({ c->id, c->lastModified, c->messages.size(), JsonFiles::toFileText (conversationToVar (*c)) });
    }
    return pending;
}

bool ConversationManager::saveToStore (const juce::File& directory)
{
    std::lock_guard<std::recursive_mutex> guard (storeMutex());
    // The process mutex is taken first, then the cross-process file lock, and both are held for
    // the whole save. Without the lock nothing is written and false is returned.
    InterProcessFileLock lock (InterProcessFileLock::fileForName (storeLockName));
    if (! lock.isLocked() || ! PlatformPaths::ensureDirectory (directory))
        return false;

    const auto pending = collectPendingWrites();
    const auto indexFile = directory.getChildFile (indexFileName);

    // The merge starts from the in-memory tombstones and the index as it is on disk now, which
    // another process may have written.
    StoreMerge merge (deletedTombstones, parseJsonFileOrSetAside (indexFile));
    {
        std::vector<StoreMerge::Held> held;
        held.reserve (conversations.size());
        for (const auto& c : conversations)
            held.push_back ({ c->id, c->title, c->lastModified, titleDirtyIds.count (c->id) > 0, indexEntryToVar (*c) });
        merge.merge (held);
    }

    std::vector<const PendingWrite*> written;
    for (const auto& write : pending)
    {
        // A message file is written only where the merge keeps this process's copy; otherwise the
        // file on disk stays as it is.
        if (! merge.heldCopyWins (write.id))
            continue;
        // Message files go to disk before the index. A failure returns before the index and before
        // savedStates change, so the next save repeats every write.
        if (! JsonFiles::replaceAtomically (messageFileFor (directory, write.id), write.text))
            return false;
        written.push_back (&write);
    }

    const auto keptTombstones = merge.tombstonesKeptAt (now());
    const auto index = objectWith ({ { "schemaVersion", schemaVersion },
                                     { "conversations", merge.entries() },
                                     { "currentConversationId", currentConversationId },
                                     { "deletedTombstones", tombstonesToVar (keptTombstones) } });
    // savedStates and the dirty titles are updated only once the index is on disk.
    if (! JsonFiles::writeJson (indexFile, index))
        return false;

    for (const auto* write : written)
        savedStates[write->id] = { write->lastModified, write->messageCount };
    // Pending ids lose their dirty title whether or not they were written. Dirty titles of
    // unloaded conversations stay set, because such conversations are never pending.
    for (const auto& write : pending)
        titleDirtyIds.erase (write.id);

    deletedTombstones = keptTombstones;
    // A tombstone whose id the merge no longer includes loses its message file and its saved
    // state.
    for (const auto& [id, time] : deletedTombstones)
    {
        if (merge.isIncluded (id))
            continue;
        messageFileFor (directory, id).deleteFile();
        savedStates.erase (id);
    }
    return true;
}

//==============================================================================
void ConversationManager::loadFromStore (const juce::File& directory, const juce::File& legacyFile)
{
    std::lock_guard<std::recursive_mutex> guard (storeMutex());
    // Set first so that ensureMessagesLoaded later reads from this directory. Migration runs
    // before the index is read, so a store just migrated is loaded like any other.
    storeDirectory = directory;
    PlatformPaths::ensureDirectory (directory);

    if (legacyFile != juce::File())
        migrateLegacyStore (directory, legacyFile);

    removeAllConversations();
    deletedTombstones.clear();
    savedStates.clear();
    StoreRecovery::removeStaleTempFiles (directory);

    const auto index = parseJsonFileOrSetAside (directory.getChildFile (indexFileName));
    // A missing or unparsable index makes the message files the only source.
    if (index.getDynamicObject() == nullptr)
    {
        rebuildFromMessageFiles (directory);
        return;
    }

    // Tombstones are read before conversations because adoptUnlistedMessageFiles checks them.
    if (auto* graves = index["deletedTombstones"].getDynamicObject())
        for (const auto& p : graves->getProperties())
            deletedTombstones[p.name.toString()] = (juce::int64) p.value;

    if (auto* list = index["conversations"].getArray())
        for (const auto& entry : *list)
        {
            // An entry of the wrong shape is skipped; its message file is taken back below.
            if (! StoreRecovery::hasValidIdentity (entry))
                continue;
            auto id = entry["id"].toString();
            // For duplicate ids in the index, the first entry wins.
            if (findConversationById (id) != nullptr)
                continue;

            auto conversation = std::make_unique<Conversation>();
            conversation->id = id;
            conversation->title = entry["title"].toString();
            conversation->createdTime = (juce::int64) entry["createdTime"];
            conversation->lastModified = (juce::int64) entry["lastModified"];
            conversation->hasDefaultTitle = isDefaultTitle (conversation->title);
            // Messages stay on disk until ensureMessagesLoaded asks for them.
            conversation->messagesLoaded = false;

            // Without messageCount the count is -1, which no list size equals. Once its messages
            // are loaded, the conversation is therefore rewritten at the next save.
            savedStates[id] = { conversation->lastModified,
                                entry.hasProperty ("messageCount") ? (int) entry["messageCount"] : -1 };
            addConversation (std::move (conversation));
        }

    adoptUnlistedMessageFiles (directory);

    // A current id naming no loaded conversation falls back to the first conversation, or to
    // empty. An empty id in the index stays empty.
    currentConversationId = index["currentConversationId"].toString();
    if (currentConversationId.isNotEmpty() && findConversationById (currentConversationId) == nullptr)
        currentConversationId = conversations.empty() ? juce::String() : conversations.front()->id;
}

void ConversationManager::adoptUnlistedMessageFiles (const juce::File& directory)
{
    // A writer that died (or ran out of disk) after a message file and before the index leaves a
    // conversation only its file knows about; it must not stay hidden for ever.
    std::set<juce::String> listed;
    // Compared by file name, because hashed ids can only be matched through the names on disk.
    for (const auto& c : conversations)
        listed.insert (messageFileNameFor (c->id));

    auto files = directory.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.json");
    // Sorted so that conversations are added in file-name order on every run.
    files.sort();
    for (const auto& file : files)
    {
        if (file.getFileName() == indexFileName || listed.count (file.getFileName()) > 0)
            continue;

        const auto value = parseJsonFileOrSetAside (file);
        if (! StoreRecovery::hasValidIdentity (value))
            continue;
        auto conversation = conversationFromVar (value);
        // Only a file at the name its own id maps to is taken. Saving writes to
        // messageFileFor(id), so any other file could never be saved back.
        if (conversation == nullptr || findConversationById (conversation->id) != nullptr
            || messageFileNameFor (conversation->id) != file.getFileName())
            continue;

        // Deleted after its last change: it stays deleted (the next save removes the file).
        auto grave = deletedTombstones.find (conversation->id);
        // For example, deleted at 200 and last modified at 150 stays deleted. Last modified at 250
        // is a change after the deletion, so the conversation is adopted.
        if (grave != deletedTombstones.end() && grave->second >= conversation->lastModified)
            continue;

        // Its saved state matches the file, so an unchanged conversation is not rewritten.
        savedStates[conversation->id] = { conversation->lastModified, conversation->messages.size() };
        addConversation (std::move (conversation));
    }
}

void ConversationManager::rebuildFromMessageFiles (const juce::File& directory)
{
    if (directory.isDirectory())
    {
        // Unlike adoptUnlistedMessageFiles, this scan follows symlinks and includes hidden files.
        // No saved states are recorded here, so the next save rewrites every conversation and a
        // new index.
        auto files = directory.findChildFiles (juce::File::findFiles, false, "*.json", juce::File::FollowSymlinks::yes);
        files.sort();
        for (const auto& file : files)
        {
            if (file.getFileName() == indexFileName)
                continue;
            auto conversation = conversationFromVar (parseJsonFileOrSetAside (file));
            if (conversation != nullptr && findConversationById (conversation->id) == nullptr)
                addConversation (std::move (conversation));
        }
    }

    // Newest first; a stable sort keeps file-name order for equal times. The newest conversation
    // becomes current.
    std::stable_sort (conversations.begin(), conversations.end(),
                      [] (const auto& a, const auto& b) { return a->lastModified > b->lastModified; });
    currentConversationId = conversations.empty() ? juce::String() : conversations.front()->id;
}

bool ConversationManager::migrateLegacyStore (const juce::File& directory, const juce::File& legacyFile)
{
    if (! legacyFile.existsAsFile())
        return false;

    std::lock_guard<std::recursive_mutex> guard (storeMutex());
    InterProcessFileLock lock (InterProcessFileLock::fileForName (storeLockName));
    if (! lock.isLocked())
        return false;

    const auto indexFile = directory.getChildFile (indexFileName);
    // Checked under the cross-process lock, so an existing store, or one just created by another
    // process, is never overwritten by a second migration.
    if (indexFile.exists() || ! PlatformPaths::ensureDirectory (directory))
        return false;

    const auto legacy = parseJsonFileOrSetAside (legacyFile);
    if (legacy.getDynamicObject() == nullptr)
        return false;

    juce::Array<juce::var> entries;
    // On failure the legacy file stays in place and no index is written, so the next load runs the
    // migration again.
    if (! writeLegacyConversations (directory, legacy, entries))
        return false;

    const auto graves = legacy["deletedTombstones"];
    const auto index = objectWith ({ { "schemaVersion", schemaVersion },
                                     { "conversations", entries },
                                     { "currentConversationId", legacy["currentConversationId"].toString() },
                                     { "deletedTombstones", graves.getDynamicObject() != nullptr ? graves : juce::var (new juce::DynamicObject()) } });
    if (! JsonFiles::writeJson (indexFile, index))
        return false;

    // Renamed only after the index is written; the current time is appended to the name, as in
    // "<name>.migrated-<time>".
    legacyFile.moveFileTo (legacyFile.getSiblingFile (legacyFile.getFileName() + ".migrated-" + juce::String (now())));
    return true;
}

bool ConversationManager::writeLegacyConversations (const juce::File& directory, const juce::var& legacy,
                                                    juce::Array<juce::var>& entries) const
{
    std::set<juce::String> seen;
    if (auto* list = legacy["conversations"].getArray())
        for (const auto& element : *list)
        {
            auto conversation = conversationFromVar (element);
            // A repeated id would overwrite the file of its first occurrence.
            if (conversation == nullptr || ! seen.insert (conversation->id).second)
                continue;
            if (! JsonFiles::writeJson (messageFileFor (directory, conversation->id), conversationToVar (*conversation)))
                return false;
            entries.add (indexEntryToVar (*conversation));
        }
    return true;
}
