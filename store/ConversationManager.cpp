/*
 * Keeps every conversation in memory and mirrors it to a store directory holding one message file
 * per conversation plus an index. The vector `conversations` owns each record and
 * `conversationsById` points into it for lookups, so the two must always change together. Loading
 * reads only the index, and a conversation's messages are read later by ensureMessagesLoaded on
 * first access. Saving first collects the conversations that changed since their last save, then
 * merges the in-memory list with the index on disk and the deletion tombstones through StoreMerge.
 * It writes only the message files whose held copy wins, then the index, and only after both
 * succeed does it record what was saved. A user message prepares a local fallback title, and the
 * first real assistant answer asks a title maker for one.
 */
#include "store/ConversationManager.h"

#include "base/JsonFiles.h"
#include "store/ConversationFileFormat.h"
#include "store/ConversationTitles.h"
#include "store/InterProcessFileLock.h"
#include "store/LegacyStoreMigration.h"
#include "store/PlatformPaths.h"
#include "store/StoreMerge.h"
#include "store/StoreRecovery.h"

#include <juce_events/juce_events.h>

#include <algorithm>

#include <algorithm>
#include <set>

// Returned by reference from getMessageHistory for an unknown id; being static, the reference
// stays valid after the call returns.
const juce::Array<ConversationManager::Message> ConversationManager::emptyMessageArray;

// An empty Clock is replaced by the system clock, so now() never calls an empty function; every
// timestamp, tombstone and lazy-read call goes through this one clock.
ConversationManager::ConversationManager (Clock c)
    : clock (c ? std::move (c) : Clock ([] { return juce::Time::currentTimeMillis(); }))
{
}

ConversationManager::~ConversationManager() = default;

juce::int64 ConversationManager::now() const
{
    return clock();
}

template <typename Callback>
void ConversationManager::notify (Callback&& callback)
{
    // Listener callbacks run synchronously on the message thread; ListenerList lets a listener
    // remove itself while the call is in progress.
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.call (std::forward<Callback> (callback));
}

void ConversationManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ConversationManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
ConversationManager::Conversation& ConversationManager::addConversation (std::unique_ptr<Conversation> conversation)
{
    // The reference is taken before the unique_ptr is moved into the vector; the map keeps a
    // non-owning pointer that stays valid while the vector owns the object.
    auto& added = *conversation;
    conversationsById[added.id] = conversation.get();
    conversations.push_back (std::move (conversation));
    return added;
}

void ConversationManager::removeAllConversations()
{
    // Both containers are cleared together, so the map is never left holding pointers to destroyed
    // conversations.
    conversations.clear();
    conversationsById.clear();
}

juce::String ConversationManager::createConversation (const juce::String& title)
{
    auto conversation = std::make_unique<Conversation>();
    conversation->id = juce::Uuid().toString();
    conversation->title = title.isEmpty() ? juce::String (ConversationTitles::defaultTitle) : title;
    // Passing the default title explicitly still counts as default, so a generated title can
    // replace it; any other title stops title requests.
    conversation->hasDefaultTitle = title.isEmpty() || title == ConversationTitles::defaultTitle;
    conversation->createdTime = conversation->lastModified = now();
    // A new conversation has no file to read yet, so it is marked loaded; otherwise a later lazy
    // read could append file contents into it.
    conversation->messagesLoaded = true;

    auto id = addConversation (std::move (conversation)).id;
    // Only the first conversation becomes current automatically; later ones leave the current id
    // unchanged.
    if (conversations.size() == 1)
        currentConversationId = id;

    notify ([&] (Listener& l) { l.conversationCreated (id); });
    return id;
}

void ConversationManager::addMessage (const juce::String& id, const juce::String& role, const juce::String& content,
                                      Message::Origin origin)
{
    auto* conversation = findConversationById (id);
    // The message then goes to a conversation with a fresh id, and listeners receive that new id
    // rather than the one passed in.
    if (conversation == nullptr)
        conversation = findConversationById (createConversation (ConversationTitles::defaultTitle));

    // readMessages appends, so the file's older messages must be in place before the new one;
    // appending first would let a later read put them after it.
    ensureMessagesLoaded (*conversation);

    Message message;
    message.role = role;
    message.content = content;
    message.timestamp = now();
    message.origin = origin;
    conversation->messages.add (message);
    conversation->lastModified = message.timestamp;

    const auto conversationId = conversation->id;
    if (role == "user")
        prepareFallbackTitle (conversationId);

    // A placeholder such as "thinking" has nothing to title from yet; the title is asked for when
    // replaceLastThinkingWithResponse puts the real answer in its place.
    if (role == "assistant" && ! content.startsWith (thinkingPlaceholder))
        requestTitleIfDefault (*conversation);

    // The lambda captures the local copy by reference, and the copy outlives every synchronous
    // callback.
    notify ([&] (Listener& l) { l.messageAdded (conversationId, message); });
}

void ConversationManager::requestTitleIfDefault (Conversation& conversation)
{
    // Once any title has been set through updateConversationTitle, the flag is false and no more
    // requests are made.
    if (! conversation.hasDefaultTitle)
        return;

    auto context = buildTitleContextFromMessages (conversation.messages);
    // onTitleNeeded takes priority, then the most recently added maker at the back of the vector.
    // The function is copied, so a maker removed during its own call keeps running on the copy.
    auto maker = onTitleNeeded != nullptr ? onTitleNeeded : (titleMakers.empty() ? TitleMaker() : titleMakers.back().second);
    // Nothing is requested when the messages give no context, for example when there is no user
    // message at all.
    if (context.isNotEmpty() && maker != nullptr)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto id = conversation.id;
        maker (id, context);
    }
}

int ConversationManager::addTitleMaker (TitleMaker maker)
{
    titleMakers.emplace_back (nextTitleMakerHandle, std::move (maker));
    // Handles start at 1 and only increase, so a handle is never reused within one manager.
    return nextTitleMakerHandle++;
}

void ConversationManager::removeTitleMaker (int handle)
{
    // An unknown handle matches nothing and leaves the list unchanged.
    titleMakers.erase (std::remove_if (titleMakers.begin(), titleMakers.end(), [handle] (const auto& m) { return m.first == handle; }),
                       titleMakers.end());
}

//==============================================================================
ConversationManager::Conversation* ConversationManager::findConversationById (const juce::String& id) const
{
    // A plain lookup that never triggers a lazy read, so the message array may still be empty for
    // an unloaded conversation.
    auto it = conversationsById.find (id);
    return it != conversationsById.end() ? it->second : nullptr;
}

ConversationManager::Conversation* ConversationManager::getConversation (const juce::String& id)
{
    auto* conversation = findConversationById (id);
    if (conversation != nullptr)
        ensureMessagesLoaded (*conversation);
    return conversation;
}

const juce::Array<ConversationManager::Message>& ConversationManager::getMessageHistory (const juce::String& id)
{
    auto* conversation = getConversation (id);
    return conversation != nullptr ? conversation->messages : emptyMessageArray;
}

juce::Array<ConversationManager::Message> ConversationManager::getMessageHistoryPaginated (const juce::String& id,
                                                                                          int start, int count)
{
    auto* conversation = getConversation (id);
    if (conversation == nullptr)
        return {};

    const auto& messages = conversation->messages;
    // With 5 messages, a start of 5 or -1 gives an empty page.
    if (start < 0 || start >= messages.size())
        return {};

    const auto remaining = messages.size() - start;
    // With 5 messages, start 3 and a count of -1 or 9 become a count of 2, which returns messages
    // 3 and 4.
    if (count == -1 || count > remaining)
        count = remaining;
    // A count of 0, or a negative count other than -1, ends here as an empty page.
    if (count <= 0)
        return {};

    juce::Array<Message> page;
    page.addArray (messages, start, count);
    return page;
}

std::vector<ConversationManager::Conversation*> ConversationManager::getAllConversations() const
{
    std::vector<Conversation*> sorted;
    sorted.reserve (conversations.size());
    for (const auto& c : conversations)
        sorted.push_back (c.get());

    // std::sort is not stable, so conversations with equal lastModified come out in no fixed
    // order. The returned pointers stay valid until the conversation is deleted or the store is
    // reloaded.
    std::sort (sorted.begin(), sorted.end(),
               [] (const Conversation* a, const Conversation* b) { return a->lastModified > b->lastModified; });
    return sorted;
}

//==============================================================================
ConversationManager::Message* ConversationManager::lastAssistantMessage (Conversation& conversation)
{
    auto& messages = conversation.messages;
    // Walks back from the newest message; the returned pointer points into the Array and is
    // invalidated when messages are added or removed.
    for (int i = messages.size(); --i >= 0;)
        if (messages.getReference (i).role == "assistant")
            return &messages.getReference (i);
    return nullptr;
}

bool ConversationManager::replaceLastThinkingWithResponse (const juce::String& id, const juce::String& response)
{
    auto* conversation = getConversation (id);
    auto* message = conversation != nullptr ? lastAssistantMessage (*conversation) : nullptr;
    // Only an exact match counts, unlike addMessage's prefix test; a placeholder with appended
    // text is not replaced.
    if (message == nullptr || message->content != thinkingPlaceholder)
        return false;

    message->content = response;
    // The display text is switched on but emptied, leaving the views to show content instead.
    message->hasDisplayContent = true;
    message->displayContent = {};
    conversation->lastModified = now();

    // A listener asked for a title may change the conversation; keep what we report.
    const auto changedId = id;
    const auto changed = *message;
    requestTitleIfDefault (*conversation);
    notify ([&] (Listener& l) { l.messageAdded (changedId, changed); });
    return true;
}

bool ConversationManager::appendToLastAssistantMessage (const juce::String& id, const juce::String& text)
{
    // After a true result, the conversation exists and has an assistant message, so the lookup
    // below finds the message that was just extended.
    if (! appendStreamedText (id, text))
        return false;

    auto* message = lastAssistantMessage (*findConversationById (id));
    // Display text is reset to the whole content, so the notified copy carries the complete answer
    // rather than only the streamed part.
    message->displayContent = message->content;
    const auto changedId = id;
    const auto changed = *message;
    notify ([&] (Listener& l) { l.messageAdded (changedId, changed); });
    return true;
}

bool ConversationManager::appendStreamedText (const juce::String& id, const juce::String& text)
{
    auto* conversation = getConversation (id);
    auto* message = conversation != nullptr ? lastAssistantMessage (*conversation) : nullptr;
    if (message == nullptr)
        return false;

    // Empty text still succeeds and updates lastModified, which makes the conversation due for
    // saving.
    message->content += text;
    message->hasDisplayContent = true;
    message->displayContent += text;
    conversation->lastModified = now();
    return true;
}

bool ConversationManager::replaceMessageContent (const juce::String& id, int index, const juce::String& content)
{
    auto* conversation = getConversation (id);
    // isPositiveAndBelow accepts only 0 through size-1. Neither this method nor removeMessageAt
    // notifies listeners.
    if (conversation == nullptr || ! juce::isPositiveAndBelow (index, conversation->messages.size()))
        return false;
    conversation->messages.getReference (index).content = content;
    conversation->lastModified = now();
    return true;
}

bool ConversationManager::removeMessageAt (const juce::String& id, int index)
{
    auto* conversation = getConversation (id);
    if (conversation == nullptr || ! juce::isPositiveAndBelow (index, conversation->messages.size()))
        return false;
    conversation->messages.remove (index);
    conversation->lastModified = now();
    return true;
}

void ConversationManager::removeMessagesAfter (const juce::String& id, int index)
{
    auto* conversation = getConversation (id);
    // With 4 messages, index 1 removes messages 2 and 3, while index 3 removes nothing and leaves
    // lastModified unchanged.
    if (conversation == nullptr || index + 1 >= conversation->messages.size())
        return;
    // jmax clamps the start for an index below -1: with index -5 the range starts at 0 and every
    // message is removed, just as with -1.
    conversation->messages.removeRange (juce::jmax (0, index + 1), conversation->messages.size());
    conversation->lastModified = now();
}

void ConversationManager::touch (const juce::String& id)
{
    // Reads no file and notifies no one; the new time moves the conversation up the list and marks
    // it due for saving.
    if (auto* conversation = findConversationById (id))
        conversation->lastModified = now();
}

void ConversationManager::notifyLastMessageChanged (const juce::String& id)
{
    auto* conversation = findConversationById (id);
    if (conversation == nullptr || conversation->messages.isEmpty())
        return;
    // A copy of the message is sent, so listeners that modify the conversation cannot change what
    // the others are told.
    const auto message = conversation->messages.getLast();
    notify ([&] (Listener& l) { l.messageAdded (id, message); });
}

//==============================================================================
bool ConversationManager::deleteConversation (const juce::String& id)
{
    // A linear search is used because erasing from the owning vector needs an iterator; the id map
    // is updated separately.
    auto it = std::find_if (conversations.begin(), conversations.end(),
                            [&] (const auto& c) { return c->id == id; });
    if (it == conversations.end())
        return false;

    // The id may be a reference into the conversation about to be destroyed.
    const auto deletedId = id;
    conversationsById.erase (deletedId);
    conversations.erase (it);
    // The tombstone carries the deletion time. saveToStore merges it with other instances' indexes
    // and removes the message file once the merge no longer lists the id.
    deletedTombstones[deletedId] = now();

    if (currentConversationId == deletedId)
        currentConversationId.clear();

    notify ([&] (Listener& l) { l.conversationDeleted (deletedId); });
    return true;
}

void ConversationManager::clearAllConversations()
{
    // Every conversation gets one shared time, so all the tombstones compare equally against later
    // edits by other instances.
    const auto time = now();
    for (const auto& c : conversations)
        deletedTombstones[c->id] = time;

    removeAllConversations();
    currentConversationId.clear();

    notify ([] (Listener& l) { l.conversationsCleared(); });
}

void ConversationManager::updateConversationTitle (const juce::String& id, const juce::String& title,
                                                   bool touchLastModified)
{
    auto* conversation = findConversationById (id);
    if (conversation == nullptr)
        return;

    conversation->title = title;
    conversation->hasDefaultTitle = false;
    // Without a touch, lastModified and the message count stay the same, so the dirty set is the
    // only thing that makes collectPendingWrites write the file. A successful save clears it.
    if (touchLastModified)
        conversation->lastModified = now();
    else
        titleDirtyIds.insert (id);

    const auto changedId = id, newTitle = title;
    notify ([&] (Listener& l) { l.conversationTitleChanged (changedId, newTitle); });
}

void ConversationManager::setCurrentConversation (const juce::String& id)
{
    if (findConversationById (id) != nullptr)
        currentConversationId = id;
}

void ConversationManager::setLastMode (const juce::String& id, const juce::String& mode)
{
    // An empty id or mode is ignored, and getLastMode returns an empty string for any id without a
    // stored mode.
    if (id.isNotEmpty() && mode.isNotEmpty())
        lastModeByConversation[id] = mode;
}

juce::String ConversationManager::getLastMode (const juce::String& id) const
{
    auto it = lastModeByConversation.find (id);
    return it != lastModeByConversation.end() ? it->second : juce::String();
}

//==============================================================================
juce::String ConversationManager::generateTitleFromMessage (const juce::String& text)
{
    return ConversationTitles::generateTitleFromMessage (text);
}

juce::String ConversationManager::createSmartTitle (const juce::String& text)
{
    return ConversationTitles::createSmartTitle (text);
}

juce::String ConversationManager::buildTitleContextFromMessages (const juce::Array<Message>& messages)
{
    juce::String attachmentName, firstText;
    // Only user messages are scanned. The attachment name is overwritten by each attachment seen
    // until a text is also found. For example, with user messages "attach A", "attach B", "hi",
    // the context uses B and "hi".
    for (const auto& message : messages)
    {
        if (message.role != "user")
            continue;

        const auto content = message.content.trim();
        if (ConversationTitles::isAttachmentMessage (content))
        {
            if (auto name = ConversationTitles::attachmentNameOf (content); name.isNotEmpty())
                attachmentName = name;
        }
        else if (content.isNotEmpty() && firstText.isEmpty())
        {
            firstText = content;
        }

        if (attachmentName.isNotEmpty() && firstText.isNotEmpty())
            break;
    }
    return ConversationTitles::titleContext (attachmentName, firstText);
}

void ConversationManager::prepareFallbackTitle (const juce::String& id)
{
    auto* conversation = findConversationById (id);
    if (conversation == nullptr || ! conversation->hasDefaultTitle)
        return;

    // Messages must be loaded, since the context comes from the first user messages in the file.
    ensureMessagesLoaded (*conversation);
    auto context = buildTitleContextFromMessages (conversation->messages);
    if (context.isEmpty())
        return;

    auto title = generateTitleFromMessage (context);
    // A generated title equal to the default is not kept, so applyFallbackTitle has nothing to
    // apply.
    if (title.isNotEmpty() && title != ConversationTitles::defaultTitle)
        conversation->fallbackTitle = title;
}

bool ConversationManager::applyFallbackTitle (const juce::String& id)
{
    auto* conversation = findConversationById (id);
    if (conversation == nullptr || ! conversation->hasDefaultTitle || conversation->fallbackTitle.isEmpty()
        || conversation->fallbackTitle == conversation->title)
        return false;

    // hasDefaultTitle stays true, so a title from the service can still replace this one. The id
    // goes into the dirty set so the next save writes it without changing lastModified.
    conversation->title = conversation->fallbackTitle;
    titleDirtyIds.insert (conversation->id);

    const auto changedId = conversation->id, newTitle = conversation->title;
    notify ([&] (Listener& l) { l.conversationTitleChanged (changedId, newTitle); });
    return true;
}

//==============================================================================
// The store on disk: the index, message files, the merge save and the legacy migration.

std::recursive_mutex& ConversationManager::storeMutex()
{
    // A function-local static, created on first use and shared by every manager in the process. It
    // is recursive so a thread already holding it can take it again.
    static std::recursive_mutex mutex;
    return mutex;
}

juce::var ConversationManager::parseJsonFileOrSetAside (const juce::File& file) const
{
    // The manager's clock is passed along, so a file set aside is stamped with the same time
    // source as the rest of the store.
    return JsonFiles::parseOrSetAside (file, now());
}

//==============================================================================
juce::String ConversationManager::messageFileNameFor (const juce::String& id)
{
    return ConversationFileFormat::messageFileNameFor (id);
}

juce::File ConversationManager::messageFileFor (const juce::File& directory, const juce::String& id)
{
    return ConversationFileFormat::messageFileFor (directory, id);
}

juce::var ConversationManager::conversationToVar (const Conversation& conversation)
{
    return ConversationFileFormat::conversationToVar (conversation);
}

juce::var ConversationManager::indexEntryToVar (const Conversation& conversation)
{
    return ConversationFileFormat::indexEntryToVar (conversation);
}

std::unique_ptr<ConversationManager::Conversation> ConversationManager::conversationFromVar (const juce::var& value)
{
    return ConversationFileFormat::conversationFromVar (value);
}

void ConversationManager::ensureMessagesLoaded (Conversation& conversation)
{
    if (conversation.messagesLoaded)
        return;

    // Marked loaded before reading, so a missing or damaged file is not read again. Without a
    // store directory (before any loadFromStore) there is nothing to read.
    conversation.messagesLoaded = true;
    if (storeDirectory == juce::File())
        return;

    std::lock_guard<std::recursive_mutex> guard (storeMutex());
    ConversationFileFormat::readMessages (parseJsonFileOrSetAside (messageFileFor (storeDirectory, conversation.id)), conversation.messages);
}

//==============================================================================
std::vector<ConversationManager::PendingWrite> ConversationManager::collectPendingWrites() const
{
    std::vector<PendingWrite> pending;
    for (const auto& c : conversations)
    {
        // Unloaded conversations have empty message arrays; writing them would overwrite their
        // files with no messages. Their files cannot have changed since load anyway.
        if (! c->messagesLoaded)
            continue;

        auto saved = savedStates.find (c->id);
        // A conversation is skipped only when it is not dirty and its time and count match what
        // was last saved. An index entry without messageCount is loaded with -1, which never
        // matches, so that file is rewritten on the first save after it is loaded.
        if (titleDirtyIds.count (c->id) == 0 && saved != savedStates.end()
            && saved->second.lastModified == c->lastModified && saved->second.messageCount == c->messages.size())
            continue;

        // The file text is produced now, before the merge; the merge then decides whether it is
        // written.
        pending.push_back ({ c->id, c->lastModified, c->messages.size(), JsonFiles::toFileText (conversationToVar (*c)) });
    }
    return pending;
}

bool ConversationManager::saveToStore (const juce::File& directory)
{
    std::lock_guard<std::recursive_mutex> guard (storeMutex());
    InterProcessFileLock lock (InterProcessFileLock::fileForName (storeLockName));
    // Without the inter-process lock or the directory, the save fails before anything is
    // collected, and the next save retries from the same state.
    if (! lock.isLocked() || ! PlatformPaths::ensureDirectory (directory))
        return false;

    const auto pending = collectPendingWrites();
    const auto indexFile = directory.getChildFile (ConversationFileFormat::indexFileName);

    // The merge starts from this instance's tombstones and the index as the other instances last
    // wrote it.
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
        // When another instance's copy wins, its file is left untouched and this conversation's
        // write is dropped.
        if (! merge.heldCopyWins (write.id))
            continue;
        if (! JsonFiles::replaceAtomically (messageFileFor (directory, write.id), write.text))
            return false;
        written.push_back (&write);
    }

    const auto keptTombstones = merge.tombstonesKeptAt (now());
    const auto index = ConversationFileFormat::objectWith ({ { "schemaVersion", ConversationFileFormat::schemaVersion },
                                     { "conversations", merge.entries() },
                                     { "currentConversationId", currentConversationId },
                                     { "deletedTombstones", ConversationFileFormat::tombstonesToVar (keptTombstones) } });
    // The index is written only after all winning message files, so a listed conversation never
    // points to a file that is missing.
    if (! JsonFiles::writeJson (indexFile, index))
        return false;

    // Only files actually written are recorded as saved, but the dirty flag is cleared for every
    // pending write, including those whose copy lost the merge.
    for (const auto* write : written)
        savedStates[write->id] = { write->lastModified, write->messageCount };
    for (const auto& write : pending)
        titleDirtyIds.erase (write.id);

    // The tombstones the merge kept become the manager's set, so later saves and adoption use the
    // merged deletions.
    deletedTombstones = keptTombstones;
    for (const auto& [id, time] : deletedTombstones)
    {
        // A tombstoned id still listed by the merged index keeps its file; otherwise the file is
        // removed and its saved state forgotten.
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
    // Set first, so later lazy reads and adoption use this directory.
    storeDirectory = directory;
    PlatformPaths::ensureDirectory (directory);

    if (legacyFile != juce::File())
        migrateLegacyStore (directory, legacyFile);

    removeAllConversations();
    deletedTombstones.clear();
    savedStates.clear();
    StoreRecovery::removeStaleTempFiles (directory);

    const auto index = parseJsonFileOrSetAside (directory.getChildFile (ConversationFileFormat::indexFileName));
    // An index that is missing or not a JSON object makes the whole store be rebuilt from the
    // message files, with no tombstones.
    if (index.getDynamicObject() == nullptr)
    {
        rebuildFromMessageFiles (directory);
        return;
    }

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
            // When an id appears twice in the index, the first entry is kept.
            if (findConversationById (id) != nullptr)
                continue;

            auto conversation = std::make_unique<Conversation>();
            conversation->id = id;
            conversation->title = entry["title"].toString();
            conversation->createdTime = (juce::int64) entry["createdTime"];
            conversation->lastModified = (juce::int64) entry["lastModified"];
            conversation->hasDefaultTitle = ConversationFileFormat::isDefaultTitle (conversation->title);
            conversation->messagesLoaded = false;

            savedStates[id] = { conversation->lastModified,
                                entry.hasProperty ("messageCount") ? (int) entry["messageCount"] : -1 };
            addConversation (std::move (conversation));
        }

    // Runs after the index entries are added, so only files that no listed conversation maps to
    // are considered.
    adoptUnlistedMessageFiles (directory);

    currentConversationId = index["currentConversationId"].toString();
    if (currentConversationId.isNotEmpty() && findConversationById (currentConversationId) == nullptr)
        currentConversationId = conversations.empty() ? juce::String() : conversations.front()->id;
}

void ConversationManager::adoptUnlistedMessageFiles (const juce::File& directory)
{
    // A writer that died (or ran out of disk) after a message file and before the index leaves a
    // conversation only its file knows about; it must not stay hidden for ever.
    std::set<juce::String> listed;
    for (const auto& c : conversations)
        listed.insert (messageFileNameFor (c->id));

    auto files = directory.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.json");
    // Sorting gives a fixed adoption order, so the current-conversation fallback does not depend
    // on directory listing order.
    files.sort();
    for (const auto& file : files)
    {
        if (file.getFileName() == ConversationFileFormat::indexFileName || listed.count (file.getFileName()) > 0)
            continue;

        const auto value = parseJsonFileOrSetAside (file);
        if (! StoreRecovery::hasValidIdentity (value))
            continue;
        auto conversation = conversationFromVar (value);
        if (conversation == nullptr || findConversationById (conversation->id) != nullptr
            || messageFileNameFor (conversation->id) != file.getFileName())
            continue;

        // Deleted after its last change: it stays deleted (the next save removes the file).
        auto grave = deletedTombstones.find (conversation->id);
        // With a tombstone at 1000, a file last modified at 900 is skipped, while one changed at
        // 1200, after the deletion, is adopted.
        if (grave != deletedTombstones.end() && grave->second >= conversation->lastModified)
            continue;

        savedStates[conversation->id] = { conversation->lastModified, conversation->messages.size() };
        addConversation (std::move (conversation));
    }
}

void ConversationManager::rebuildFromMessageFiles (const juce::File& directory)
{
    if (directory.isDirectory())
    {
        // Unlike adoption, this scan follows symlinks, includes hidden files and does not check
        // identity first; the first file for an id wins.
        auto files = directory.findChildFiles (juce::File::findFiles, false, "*.json", juce::File::FollowSymlinks::yes);
        files.sort();
        for (const auto& file : files)
        {
            if (file.getFileName() == ConversationFileFormat::indexFileName)
                continue;
            auto conversation = conversationFromVar (parseJsonFileOrSetAside (file));
            if (conversation != nullptr && findConversationById (conversation->id) == nullptr)
                addConversation (std::move (conversation));
        }
    }

    // The stable sort orders newest first and keeps file-name order among equal times, so the
    // current conversation becomes the newest one, or the first by name on a tie.
    std::stable_sort (conversations.begin(), conversations.end(),
                      [] (const auto& a, const auto& b) { return a->lastModified > b->lastModified; });
    currentConversationId = conversations.empty() ? juce::String() : conversations.front()->id;
}

bool ConversationManager::migrateLegacyStore (const juce::File& directory, const juce::File& legacyFile)
{
    // The migration gets this manager's clock time; its result is ignored by loadFromStore.
    return LegacyStoreMigration::migrate (directory, legacyFile, now());
}
