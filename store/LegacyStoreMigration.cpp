/*
 * Turns the old single-file conversation store into an index plus one message file per
 * conversation. The legacy file is read, the message files are written, and the index is written
 * last. The legacy file is renamed only after the index exists, so a run that fails part-way
 * leaves it in place for a later attempt.
 */
#include "store/LegacyStoreMigration.h"

#include "base/JsonFiles.h"
#include "store/ConversationFileFormat.h"
#include "store/ConversationManager.h"
#include "store/InterProcessFileLock.h"
#include "store/PlatformPaths.h"

#include <mutex>
#include <set>

bool LegacyStoreMigration::migrate (const juce::File& directory, const juce::File& legacyFile, juce::int64 nowMs)
{
    if (! legacyFile.existsAsFile())
        return false;

    // The process mutex is taken first because two file locks on the same file exclude each other
    // even inside one process. Being recursive, it lets a thread that already holds it call this.
    std::lock_guard<std::recursive_mutex> guard (ConversationManager::storeMutex());
    InterProcessFileLock lock (InterProcessFileLock::fileForName (ConversationManager::storeLockName));
    if (! lock.isLocked())
        return false;

    const auto indexFile = directory.getChildFile (ConversationFileFormat::indexFileName);
    // Checked only under both locks, so an index written by another process's migration is seen,
    // and this migration stops.
    if (indexFile.exists() || ! PlatformPaths::ensureDirectory (directory))
        return false;

    const auto legacy = JsonFiles::parseOrSetAside (legacyFile, nowMs);
    // Anything that does not parse to a JSON object stops the migration with nothing written.
    if (legacy.getDynamicObject() == nullptr)
        return false;

    juce::Array<juce::var> entries;
    // On a failed write no index is written and the legacy file keeps its name, so the next call
    // tries again.
    if (! writeConversations (directory, legacy, entries))
        return false;

    const auto graves = legacy["deletedTombstones"];
    const auto index = ConversationFileFormat::objectWith ({
        { "schemaVersion", ConversationFileFormat::schemaVersion },
        { "conversations", entries },
        { "currentConversationId", legacy["currentConversationId"].toString() },
        { "deletedTombstones", graves.getDynamicObject() != nullptr ? graves : juce::var (new juce::DynamicObject()) } });
    if (! JsonFiles::writeJson (indexFile, index))
        return false;

    // For example, nowMs 1234 renames "conversations.json" to "conversations.json.migrated-1234".
    legacyFile.moveFileTo (legacyFile.getSiblingFile (legacyFile.getFileName() + ".migrated-" + juce::String (nowMs)));
    return true;
}

bool LegacyStoreMigration::writeConversations (const juce::File& directory, const juce::var& legacy,
                                               juce::Array<juce::var>& entries)
{
    std::set<juce::String> seen;
    if (auto* list = legacy["conversations"].getArray())
        for (const auto& element : *list)
        {
            auto conversation = ConversationFileFormat::conversationFromVar (element);
            // A repeated id would overwrite the file of its first occurrence.
            if (conversation == nullptr || ! seen.insert (conversation->id).second)
                continue;
            if (! JsonFiles::writeJson (ConversationFileFormat::messageFileFor (directory, conversation->id),
                                        ConversationFileFormat::conversationToVar (*conversation)))
                return false;
            entries.add (ConversationFileFormat::indexEntryToVar (*conversation));
        }
    return true;
}
