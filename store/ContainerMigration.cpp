/*
 * Carries data from an old location into a new one without overwriting. copyMissingFiles() walks a
 * folder tree and copies only absent files. mergeConversationStores() folds both indexes into a
 * MergedIndex, copies message files that are absent and not buried, then writes the merged index.
 * MergedIndex takes indexes one after another, and the first one added keeps its entry order and
 * its current conversation.
 */
#include "store/ContainerMigration.h"

#include "base/JsonFiles.h"
#include "store/PlatformPaths.h"
#include "store/StoreMerge.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <set>

namespace ContainerMigration
{
namespace
{
    void copyTree (const juce::File& source, const juce::File& destination, std::set<juce::String>& visited)
    {
        // Links are followed, so a link back up the tree must not send us round for ever.
        char resolved[PATH_MAX];
        // realpath gives the canonical path, so a folder reached again through a link is
        // recognised; a path that cannot be resolved or was seen before is skipped.
        if (! source.isDirectory() || ::realpath (source.getFullPathName().toRawUTF8(), resolved) == nullptr
            || ! visited.insert (juce::String::fromUTF8 (resolved)).second)
            return;
        if (! PlatformPaths::ensureDirectory (destination))
            return;

        for (const auto& child : source.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                        juce::File::FollowSymlinks::yes))
        {
            auto target = destination.getChildFile (child.getFileName());
            if (child.isDirectory())
                copyTree (child, target, visited);
            else if (! target.exists())
                child.copyFileTo (target);
        }
    }

    struct MergedIndex
    {
        std::map<juce::String, juce::int64> tombstones;
        juce::StringArray order;
        std::map<juce::String, juce::var> entries;
        juce::String currentId;

        // A new id is appended to order; a repeated id replaces the stored entry only when its
        // lastModified is strictly later, so on a tie the index added first wins.
        void add (const juce::var& index)
        {
            StoreMerge::mergeTombstones (tombstones, index);

            if (auto* list = index["conversations"].getArray())
                for (const auto& entry : *list)
                {
                    auto id = entry["id"].toString();
                    if (id.isEmpty())
                        continue;
                    auto it = entries.find (id);
                    if (it == entries.end())
                    {
                        order.add (id);
                        entries[id] = entry;
                    }
                    else if ((juce::int64) entry["lastModified"] > (juce::int64) it->second["lastModified"])
                    {
                        it->second = entry;
                    }
                }

            if (currentId.isEmpty())
                currentId = index["currentConversationId"].toString();
        }

        // True when the conversation was deleted at or after its last known change.
        bool isBuried (const juce::String& id) const
        {
            auto grave = tombstones.find (id);
            auto entry = entries.find (id);
            // E.g. tombstone 500 with lastModified 500 is buried, while lastModified 501 survives,
            // since that change came after the delete.
            return grave != tombstones.end() && entry != entries.end()
                   && grave->second >= (juce::int64) entry->second["lastModified"];
        }

        juce::var toVar() const
        {
            juce::Array<juce::var> list;
            // Buried entries leave the list but every tombstone is written, so later merges still
            // see the deletion.
            for (const auto& id : order)
                if (! isBuried (id))
                    list.add (entries.at (id));

            auto graves = new juce::DynamicObject();
            for (const auto& [id, time] : tombstones)
                graves->setProperty (id, time);

            auto index = new juce::DynamicObject();
            index->setProperty ("conversations", list);
            index->setProperty ("deletedTombstones", juce::var (graves));
            index->setProperty ("currentConversationId", currentId);
            return juce::var (index);
        }
    };
}

void copyMissingFiles (const juce::File& source, const juce::File& destination)
{
    std::set<juce::String> visited;
    copyTree (source, destination, visited);
}

void mergeConversationStores (const juce::File& oldStore, const juce::File& newStore)
{
    MergedIndex merged;
    // newStore goes first, so its order, its current conversation and its tie-winning entries take
    // precedence over oldStore's.
    merged.add (JsonFiles::readObject (newStore.getChildFile ("index.json")));
    merged.add (JsonFiles::readObject (oldStore.getChildFile ("index.json")));

    for (const auto& file : oldStore.findChildFiles (juce::File::findFiles, false, "*.json",
                                                     juce::File::FollowSymlinks::yes))
    {
        // The file name without .json is taken as the conversation id for the tombstone check.
        if (file.getFileName() == "index.json" || merged.isBuried (file.getFileNameWithoutExtension()))
            continue;
        auto target = newStore.getChildFile (file.getFileName());
        if (! target.exists())
            file.copyFileTo (target);
    }

    // With no entries in either index, any existing index.json is left untouched.
    if (! merged.entries.empty())
        JsonFiles::writeJson (newStore.getChildFile ("index.json"), merged.toVar());
}
}
