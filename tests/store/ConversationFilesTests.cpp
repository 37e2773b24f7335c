/*
 * Exercises the on-disk store of ConversationManager, where saveToStore writes one message file
 * per conversation plus an index.json, and loadFromStore reads them back. Each test either builds
 * files through a manager driven by a ManualClock, so timestamps and set-aside suffixes are
 * predictable, or writes JSON text directly, then checks exact bytes, file names, inodes and
 * permissions. The tests treat a changed inode as proof that a save replaced a file, and an
 * unchanged inode as proof that it left the file alone. Damaged, blank, legacy and orphaned files
 * cover the recovery paths, and ReadOnlyFolder forces a failed write.
 */
#include "base/JsonText.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

#include "base/JsonFiles.h"
#include "store/InterProcessFileLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using storetest::ManualClock;
using storetest::fileNamesIn;
using storetest::inodeOf;
using storetest::writeText;

namespace
{
    // Each test gets a fresh temporary directory, a manual clock, and a manager that reads its
    // time from that clock; the store itself is the "conversations" folder inside the temporary
    // directory.
    class ConversationFiles : public ::testing::Test
    {
    protected:
        juce::File storeDir() const { return dir.file ("conversations"); }
        juce::File indexFile() const { return storeDir().getChildFile ("index.json"); }
        // Goes through messageFileFor, so the tests use the same id-to-file mapping as the store,
        // including hashed names for ids that cannot be used directly.
        juce::File fileOf (const juce::String& id) const { return ConversationManager::messageFileFor (storeDir(), id); }

        /** A conversation with the given user messages, saved. */
        juce::String addSaved (const juce::StringArray& messages)
        {
            // An empty title gives the conversation the default title.
            auto id = manager.createConversation ({});
            for (const auto& m : messages)
            {
                // Moving the clock before each message gives every message a distinct, later
                // timestamp, so conversations added later are also modified later.
                clock.advance();
                manager.addMessage (id, "user", m);
            }
            // A failed save is recorded but does not stop the helper, so the caller still gets the
            // id.
            EXPECT_TRUE (manager.saveToStore (storeDir()));
            return id;
        }

        // Reads index.json again on every call, so it always reflects the most recent save.
        juce::var index() const { return JsonFiles::readObject (indexFile()); }

        testsupport::TempDir dir;
        ManualClock clock;
        // Declared after clock because its initializer calls clock.function(); members are built
        // in declaration order, so the clock must exist first.
        ConversationManager manager { clock.function() };
    };

    // Keeps only the message texts, in order, so a history can be compared with a StringArray.
    juce::StringArray contentsOf (const juce::Array<ConversationManager::Message>& messages)
    {
        juce::StringArray out;
        for (const auto& m : messages)
            out.add (m.content);
        return out;
    }
}

TEST_F (ConversationFiles, WhoMadeAMessageIsKeptAndOlderFilesReadAsBefore)
{
    // A message file written before the origin was kept, next to one that keeps it.
    const juce::String id ("0123456789abcdef0123456789abcdef");
    // The file is written before any save, so the folder has to be made by hand.
    storeDir().createDirectory();
    // Three messages: one without "record", one with false and one with true.
    fileOf (id).replaceWithText ("{\"id\": \"" + id + "\", \"title\": \"Old\", \"createdTime\": 1, \"lastModified\": 2, \"messages\": ["
                                 "{\"role\": \"user\", \"content\": \"image:///old.png\", \"timestamp\": 1},"
                                 "{\"role\": \"user\", \"content\": \"image:///typed.png\", \"timestamp\": 2, \"record\": false},"
                                 "{\"role\": \"user\", \"content\": \"image:///made.png\", \"timestamp\": 3, \"record\": true}]}");
    // The empty second argument means there is no legacy file to migrate.
    manager.loadFromStore (storeDir(), {});
    const auto& messages = manager.getMessageHistory (id);
    ASSERT_EQ (messages.size(), 3);
    using Origin = ConversationManager::Message::Origin;
    // A missing "record" key loads as unknown, false as typed and true as program.
    EXPECT_EQ (messages[0].origin, Origin::unknown);
    EXPECT_EQ (messages[1].origin, Origin::typed);
    EXPECT_EQ (messages[2].origin, Origin::program);

    // Saved again, the old message stays without the key and the others keep theirs.
    manager.addMessage (id, "assistant", "ok");
    // The added message marks the conversation as changed, so this save rewrites its message file
    // and the test can see how each origin is written back.
    ASSERT_TRUE (manager.saveToStore (storeDir()));
    auto saved = JsonText::parse (fileOf (id).loadFileAsString());
    auto* list = saved["messages"].getArray();
    ASSERT_NE (list, nullptr);
    // An unknown origin is written by leaving the key out, not as false, so it stays distinct from
    // a typed message.
    EXPECT_FALSE (list->getReference (0).hasProperty ("record"));
    EXPECT_FALSE ((bool) list->getReference (1)["record"]);
    EXPECT_TRUE ((bool) list->getReference (2)["record"]);
}

TEST_F (ConversationFiles, FilesHaveTheirExactForm)
{
    // Fixed times make every number in the expected text predictable: created at 1000, the message
    // at 2000 sets timestamp and lastModified, and the deletion at 3000 becomes the tombstone
    // value.
    clock.set (1000);
    // The UTF-8 é and the quotes check escaping: the quotes come out as \" while é is written as
    // its raw two bytes.
    auto id = manager.createConversation (juce::String::fromUTF8 ("Bass \xc3\xa9 \"q\""));
    clock.set (2000);
    manager.addMessage (id, "user", "line 1\nline 2");
    clock.set (3000);
    // A throwaway conversation, created and deleted at once, leaves exactly one tombstone and no
    // message file; the first conversation stays current.
    manager.deleteConversation (manager.createConversation ({}));
    ASSERT_TRUE (manager.saveToStore (storeDir()));

    // With one deletion the tombstone map holds a single entry, so begin() gives its id.
    const auto deleted = manager.getDeletedTombstones().begin()->first.toStdString();
    const auto sid = id.toStdString();
    const auto bytesOf = [] (const juce::File& f) { return f.loadFileAsString().toStdString(); };
    // The expected text fixes the layout: two-space indent, keys in this order, "\n" escaped
    // inside strings, "record": false for a message from addMessage, and a closing newline.
    EXPECT_EQ (bytesOf (fileOf (id)),
               "{\n"
               "  \"id\": \"" + sid + "\",\n"
               "  \"title\": \"Bass \xc3\xa9 \\\"q\\\"\",\n"
               "  \"createdTime\": 1000,\n"
               "  \"lastModified\": 2000,\n"
               "  \"messages\": [\n"
               "    {\n"
               "      \"role\": \"user\",\n"
               "      \"content\": \"line 1\\nline 2\",\n"
               "      \"timestamp\": 2000,\n"
               "      \"record\": false\n"
               "    }\n"
               "  ]\n"
               "}\n");
    // The index repeats each conversation's title and times and adds its message count, next to
    // the current id and the tombstones keyed by id.
    EXPECT_EQ (bytesOf (indexFile()),
               "{\n"
               "  \"schemaVersion\": 2,\n"
               "  \"conversations\": [\n"
               "    {\n"
               "      \"id\": \"" + sid + "\",\n"
               "      \"title\": \"Bass \xc3\xa9 \\\"q\\\"\",\n"
               "      \"createdTime\": 1000,\n"
               "      \"lastModified\": 2000,\n"
               "      \"messageCount\": 1\n"
               "    }\n"
               "  ],\n"
               "  \"currentConversationId\": \"" + sid + "\",\n"
               "  \"deletedTombstones\": {\n"
               "    \"" + deleted + "\": 3000\n"
               "  }\n"
               "}\n");
    // nothing else is left behind: no temporary files
    EXPECT_EQ (fileNamesIn (storeDir()), (juce::StringArray { id + ".json", "index.json" }));
}

TEST_F (ConversationFiles, SavedConversationsLoadBackLazily)
{
    // Two conversations with their messages saved; b is then retitled and made current, and saved
    // again.
    auto a = addSaved ({ "first", "second" });
    auto b = addSaved ({ "other" });
    manager.updateConversationTitle (b, "Named", true);
    manager.setCurrentConversation (b);
    ASSERT_TRUE (manager.saveToStore (storeDir()));

    // A second manager with no clock, used only to read what the first one wrote.
    ConversationManager reader;
    for (int pass = 0; pass < 2; ++pass) // loading twice does not duplicate anything
    {
        reader.loadFromStore (storeDir(), {});
        ASSERT_EQ (reader.getAllConversations().size(), 2u);
        EXPECT_EQ (reader.getCurrentConversationId(), b);
        // The list comes from the index alone; a conversation's messages are not read until they
        // are asked for.
        EXPECT_FALSE (reader.findConversationById (a)->messagesLoaded);
    }

    auto* named = reader.findConversationById (b);
    EXPECT_EQ (named->title, "Named");
    // Whether a title is the default one survives the round trip for both conversations.
    EXPECT_FALSE (named->hasDefaultTitle);
    EXPECT_TRUE (reader.findConversationById (a)->hasDefaultTitle);
    // Asking for the history reads the message file on demand, and the timestamps come back as
    // they were saved.
    EXPECT_EQ (contentsOf (reader.getMessageHistory (a)), (juce::StringArray { "first", "second" }));
    EXPECT_EQ (reader.getMessageHistory (a)[1].timestamp, manager.getMessageHistory (a)[1].timestamp);
    // The on-demand read leaves the conversation marked as loaded.
    EXPECT_TRUE (reader.findConversationById (a)->messagesLoaded);
}

TEST_F (ConversationFiles, SaveRewritesExactlyTheChangedFiles)
{
    // Each case names a change, applies it to the "changed" conversation, and says whether that
    // conversation's file must get a new inode.
    struct Case
    {
        const char* change;
        std::function<void (ConversationManager&, const juce::String& id)> apply;
        bool rewritten;
    };
    const Case cases[] = {
        { "nothing", [] (ConversationManager&, const juce::String&) {}, false },
        { "a message", [] (ConversationManager& m, const juce::String& id) { m.addMessage (id, "user", "more"); }, true },
        { "a typed title", [] (ConversationManager& m, const juce::String& id) { m.updateConversationTitle (id, "Typed", false); }, true },
        { "a fallback title", [] (ConversationManager& m, const juce::String& id) { m.prepareFallbackTitle (id); m.applyFallbackTitle (id); }, true },
        { "only loading it", [] (ConversationManager& m, const juce::String& id) { m.getConversation (id); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        // The store is wiped so every case starts from the same two saved conversations.
        storeDir().deleteRecursively();
        ConversationManager writer (clock.function());
        auto changed = writer.createConversation ({});
        auto untouched = writer.createConversation ({});
        writer.addMessage (changed, "user", "Why is my snare so quiet");
        writer.addMessage (untouched, "user", "hello");
        ASSERT_TRUE (writer.saveToStore (storeDir()));

        // A fresh manager loads from disk, and both message files are read before the inodes are
        // taken, so loading by itself must never count as a change.
        ConversationManager m (clock.function());
        m.loadFromStore (storeDir(), {});
        m.getConversation (untouched);
        m.getConversation (changed);
        const auto changedInode = inodeOf (fileOf (changed)), untouchedInode = inodeOf (fileOf (untouched));

        // Moving the clock gives any real change a later lastModified.
        clock.advance();
        c.apply (m, changed);
        ASSERT_TRUE (m.saveToStore (storeDir()));
        // In every case the other conversation's file keeps its inode, so a save rewrites only
        // what changed.
        EXPECT_EQ (inodeOf (fileOf (untouched)), untouchedInode);
        // "only loading it" repeats a call that was already made, and must still leave the file as
        // it is.
        EXPECT_EQ (inodeOf (fileOf (changed)) != changedInode, c.rewritten);

        // a second save without changes writes no message file at all
        const auto afterInode = inodeOf (fileOf (changed));
        // Nothing changed since the last save, so the file must keep the inode it has now.
        ASSERT_TRUE (m.saveToStore (storeDir()));
        EXPECT_EQ (inodeOf (fileOf (changed)), afterInode);
    }
}

TEST_F (ConversationFiles, IndexEntryWithoutMessageCountRewritesTheFileOnceLoaded)
{
    auto id = addSaved ({ "one" });
    // The key is cut out by matching the exact formatted text shown in FilesHaveTheirExactForm;
    // the assertion below catches a layout that no longer matches.
    auto text = indexFile().loadFileAsString().replace (",\n      \"messageCount\": 1", "");
    ASSERT_FALSE (text.contains ("messageCount"));
    writeText (indexFile(), text);

    ConversationManager m (clock.function());
    // The entry now lacks a message count and its messages are not yet read.
    m.loadFromStore (storeDir(), {});
    auto before = inodeOf (fileOf (id));
    ASSERT_TRUE (m.saveToStore (storeDir()));
    EXPECT_EQ (inodeOf (fileOf (id)), before); // not loaded: nothing to write

    // Reading the messages lets the next save count them, so it rewrites the message file and puts
    // "messageCount": 1 back in the index.
    m.getConversation (id);
    ASSERT_TRUE (m.saveToStore (storeDir()));
    EXPECT_NE (inodeOf (fileOf (id)), before);
    EXPECT_EQ ((int) index()["conversations"][0]["messageCount"], 1);
}

TEST_F (ConversationFiles, DeletedConversationsLoseTheirFilesAtTheNextSave)
{
    auto a = addSaved ({ "a" });
    auto b = addSaved ({ "b" });
    clock.advance();
    manager.deleteConversation (a);
    // Deleting changes only memory; the file stays on disk until the next save.
    EXPECT_TRUE (fileOf (a).existsAsFile());
    ASSERT_TRUE (manager.saveToStore (storeDir()));
    EXPECT_FALSE (fileOf (a).exists());
    EXPECT_TRUE (fileOf (b).existsAsFile());
    // Only b is still listed in the index.
    EXPECT_EQ (index()["conversations"].size(), 1);
    // The tombstone holds the deletion time, which is the clock's current value because the clock
    // has not moved since.
    EXPECT_EQ ((juce::int64) index()["deletedTombstones"][juce::Identifier (a)], *clock.time);
}

TEST_F (ConversationFiles, TombstonesLastThirtyDays)
{
    // 30 × 24 × 60 × 60 × 1000 = 2,592,000,000 ms.
    constexpr juce::int64 thirtyDays = 2592000000LL;
    auto older = addSaved ({ "x" });
    auto newer = addSaved ({ "y" });
    // A third conversation stays alive, so there is something to change later.
    addSaved ({ "kept" });

    const auto deletedAt = clock.advance();
    manager.deleteConversation (older);
    clock.set (deletedAt + 1);
    manager.deleteConversation (newer);
    ASSERT_TRUE (manager.saveToStore (storeDir()));

    clock.set (deletedAt + 1 + thirtyDays); // newer is exactly 30 days old, older one ms more
    // Only "kept" is left, so index 0 is that conversation; adding a message gives the next save
    // work to do.
    manager.addMessage (manager.getAllConversations()[0]->id, "user", "later");
    ASSERT_TRUE (manager.saveToStore (storeDir()));

    // At the later save the tombstone at exactly thirty days is still kept, while the one a
    // millisecond older has been dropped, in memory and in the index alike.
    const std::map<juce::String, juce::int64> expected { { newer, deletedAt + 1 } };
    EXPECT_EQ (manager.getDeletedTombstones(), expected);
    const auto written = index();
    auto* graves = written["deletedTombstones"].getDynamicObject();
    ASSERT_NE (graves, nullptr);
    EXPECT_EQ (graves->getProperties().size(), 1);
    EXPECT_TRUE (graves->hasProperty (newer));
}

TEST_F (ConversationFiles, DamagedIndexIsSetAsideAndRebuiltFromMessageFiles)
{
    // A truncated object, valid JSON that is not an object, and text that is not JSON at all.
    const char* const damage[] = { "{ \"schemaVersion\": 2, \"conversa", "[1, 2, 3]", "not json at all" };
    for (auto* text : damage)
    {
        SCOPED_TRACE (text);
        storeDir().deleteRecursively();
        ConversationManager writer (clock.function());
        auto older = writer.createConversation ({});
        writer.addMessage (older, "user", "older");
        clock.advance();
        auto newer = writer.createConversation ("Newer");
        writer.addMessage (newer, "user", "newer");
        ASSERT_TRUE (writer.saveToStore (storeDir()));
        // Only the index is damaged; both message files written by the save stay intact.
        writeText (indexFile(), text);

        // The set-aside name ends in the clock time, so the clock is moved and read just before
        // loading to know that name.
        const auto setAsideAt = clock.advance();
        ConversationManager m (clock.function());
        m.loadFromStore (storeDir(), {});

        // Expected as "index.json.corrupt-" followed by that time.
        auto aside = storeDir().getChildFile ("index.json.corrupt-" + juce::String (setAsideAt));
        EXPECT_EQ (aside.loadFileAsString(), text);
        // The damaged index is moved, not copied.
        EXPECT_FALSE (indexFile().exists());
        auto all = m.getAllConversations();
        ASSERT_EQ (all.size(), 2u);
        // The rebuilt list comes from the message files: the newer conversation is current and
        // titles come from the files.
        EXPECT_EQ (m.getCurrentConversationId(), newer);
        EXPECT_EQ (m.findConversationById (newer)->title, "Newer");
        EXPECT_EQ (contentsOf (m.getMessageHistory (older)), (juce::StringArray { "older" }));

        ASSERT_TRUE (m.saveToStore (storeDir()));
        EXPECT_EQ (index()["conversations"].size(), 2);
        // The next save writes a new index and leaves the set-aside copy in place.
        EXPECT_TRUE (aside.existsAsFile());
    }
}

TEST_F (ConversationFiles, DamagedMessageFileIsSetAsideAndLoadsEmpty)
{
    auto id = addSaved ({ "lost", "too" });
    // The message file is cut off partway through, so it cannot be parsed.
    writeText (fileOf (id), "{ \"id\": \"" + id + "\", \"messages\": [ {\"role\": ");

    ConversationManager m (clock.function());
    m.loadFromStore (storeDir(), {});
    // The clock has not moved since loading, so its value is the suffix the set-aside copy was
    // given.
    const auto setAsideAt = *clock.time;
    // The damaged file loads as an empty history instead of making the load fail.
    EXPECT_TRUE (m.getMessageHistory (id).isEmpty());
    EXPECT_TRUE (storeDir().getChildFile (fileOf (id).getFileName() + ".corrupt-" + juce::String (setAsideAt)).existsAsFile());
    EXPECT_FALSE (fileOf (id).exists());

    // The save writes a fresh file with the id and no messages; the old text is only in the
    // set-aside copy.
    ASSERT_TRUE (m.saveToStore (storeDir()));
    auto rewritten = JsonFiles::readObject (fileOf (id));
    EXPECT_EQ (rewritten["id"].toString(), id);
    EXPECT_EQ (rewritten["messages"].size(), 0);
}

TEST_F (ConversationFiles, EmptyFilesAreLeftAlone)
{
    auto id = addSaved ({ "gone" });
    // Whitespace only, unlike the truncated JSON in the test above.
    writeText (fileOf (id), "  \n");

    ConversationManager m (clock.function());
    m.loadFromStore (storeDir(), {});
    EXPECT_TRUE (m.getMessageHistory (id).isEmpty());
    // A blank message file is neither moved nor changed, and simply gives no messages.
    EXPECT_EQ (fileOf (id).loadFileAsString(), "  \n");

    // An empty index is not set aside either, so the file names stay exactly as they were.
    writeText (indexFile(), "");
    m.loadFromStore (storeDir(), {});
    EXPECT_EQ (fileNamesIn (storeDir()), (juce::StringArray { fileOf (id).getFileName(), "index.json" }));
    EXPECT_TRUE (m.getAllConversations().empty()); // the blank message file gives nothing to rebuild
}

TEST_F (ConversationFiles, SetAsideNeverReplacesAnEarlierDamagedFile)
{
    auto file = dir.file ("state.json");
    writeText (file, "first damage");
    // Damaged text returns a void var and is moved aside with suffix 500.
    EXPECT_TRUE (JsonFiles::parseOrSetAside (file, 500).isVoid());
    writeText (file, "second damage");
    // The name with 500 is already taken, so this copy gets 501 and the first one is kept.
    EXPECT_TRUE (JsonFiles::parseOrSetAside (file, 500).isVoid());

    EXPECT_EQ (dir.file ("state.json.corrupt-500").loadFileAsString(), "first damage");
    EXPECT_EQ (dir.file ("state.json.corrupt-501").loadFileAsString(), "second damage");
}

namespace
{
    // Makes a folder unwritable for this process. Root ignores permissions, so a test running as
    // root also takes the identity of an unprivileged user while the object lives.
    class ReadOnlyFolder
    {
    public:
        // Everything that needs root happens before the identity is dropped.
        explicit ReadOnlyFolder (const juce::File& folder) : dir (folder)
        {
            // Ownership of the folder and the lock file goes to the unprivileged user first, while
            // the process can still change it.
            if (asRoot)
            {
                // The store's lock file must stay usable by that user, or the save fails early.
                ::chown (InterProcessFileLock::fileForName (ConversationManager::storeLockName).getFullPathName().toRawUTF8(), nobody, nobody);
                ::chown (dir.getFullPathName().toRawUTF8(), nobody, nobody);
            }
            ::chmod (dir.getFullPathName().toRawUTF8(), 0555);
            // The effective user changes last, after all chown calls, because those need root.
            if (asRoot)
            {
                EXPECT_EQ (::seteuid (nobody), 0);
            }
        }

        // Reverses the constructor: root identity first, since changing ownership back needs it,
        // then the original ownership, then mode 0755.
        ~ReadOnlyFolder()
        {
            if (asRoot)
            {
                EXPECT_EQ (::seteuid (0), 0);
                ::chown (InterProcessFileLock::fileForName (ConversationManager::storeLockName).getFullPathName().toRawUTF8(), 0, 0);
                ::chown (dir.getFullPathName().toRawUTF8(), 0, 0);
            }
            ::chmod (dir.getFullPathName().toRawUTF8(), 0755);
        }

    private:
        // The user and group id given to the folder and taken on as effective user when running as
        // root.
        static constexpr uid_t nobody = 65534;
        // Read once at construction, before seteuid, so the destructor still knows whether to
        // restore root.
        const bool asRoot = ::geteuid() == 0;
        juce::File dir;
    };
}

TEST_F (ConversationFiles, FailedWriteKeepsOldFilesAndIsRetried)
{
    auto id = addSaved ({ "kept" });
    const auto oldIndex = indexFile().loadFileAsString();
    const auto oldMessages = fileOf (id).loadFileAsString();

    clock.advance();
    // A pending change, so the save has a file to write.
    manager.addMessage (id, "user", "typed while the disk was read-only");
    {
        // The closing brace restores write access before the checks and the retry below.
        ReadOnlyFolder readOnly (storeDir());
        // With the folder unwritable the save reports failure.
        EXPECT_FALSE (manager.saveToStore (storeDir()));
    }
    // Both files keep their old text.
    EXPECT_EQ (indexFile().loadFileAsString(), oldIndex);
    EXPECT_EQ (fileOf (id).loadFileAsString(), oldMessages);
    // A failed save leaves no temporary files behind.
    EXPECT_EQ (fileNamesIn (storeDir()), (juce::StringArray { fileOf (id).getFileName(), "index.json" }));

    // The retry writes the pending message, so the failed save did not mark the change as saved.
    ASSERT_TRUE (manager.saveToStore (storeDir()));
    ConversationManager reader;
    reader.loadFromStore (storeDir(), {});
    EXPECT_EQ (contentsOf (reader.getMessageHistory (id)), (juce::StringArray { "kept", "typed while the disk was read-only" }));
}

TEST_F (ConversationFiles, MessageFileNames)
{
    // "aB3-_" repeated 13 times is 65 characters, cut to 64; with "x" added it becomes 65.
    const auto longAllowed = juce::String::repeatedString ("aB3-_", 13).substring (0, 64);
    struct Case { juce::String id; bool ownName; };
    // Ids that keep their own name: letters, digits, '-' and '_', up to 64 characters. Ids that
    // get a hashed name: those listed names in any letter case, the empty id, ids too long, and
    // ids with '/' or '.'.
    const Case cases[] = {
        { "con", false }, { "CoN", false }, { "LPT7", false }, { "nul", false }, { "", false },
        { longAllowed + "x", false }, { "a/b", false }, { "a.b", false }, { "../index", false },
        { "com10", true }, { "COM0", true }, { longAllowed, true }, { "0123456789abcdef0123456789abcdef", true },
    };
    for (const auto& c : cases)
    {
        // A hashed name is "c-" plus lowercase hex with no leading zeros, then ".json".
        auto name = ConversationManager::messageFileNameFor (c.id);
        if (c.ownName)
            EXPECT_EQ (name, c.id + ".json");
        else
            EXPECT_TRUE (name.startsWith ("c-") && name.endsWith (".json")
                         && name.substring (2, name.length() - 5).containsOnly ("0123456789abcdef")) << name;
    }

    // h = h * 101 + c over the characters, in 64 bits: "con" gives 1021220
    EXPECT_EQ (ConversationManager::messageFileNameFor ("con"), "c-f9524.json");
    // With no characters the hash stays 0.
    EXPECT_EQ (ConversationManager::messageFileNameFor (""), "c-0.json");
    // The hash uses the characters as they are, so upper and lower case give different names.
    EXPECT_NE (ConversationManager::messageFileNameFor ("CON"), ConversationManager::messageFileNameFor ("con"));
    EXPECT_EQ (ConversationManager::messageFileNameFor (longAllowed + "x"), "c-f10e1969f3976657.json"); // wraps at 64 bits
}

TEST_F (ConversationFiles, RepeatedAndUnknownIdsInTheIndex)
{
    // Three entries share or lack an id, one title is empty, the current id names nothing, and an
    // unknown key is added.
    writeText (indexFile(), R"({
  "schemaVersion": 2,
  "conversations": [
    { "id": "aaa", "title": "First", "createdTime": 1, "lastModified": 5 },
    { "id": "aaa", "title": "Repeat", "lastModified": 9 },
    { "id": "", "title": "No id" },
    { "id": "bbb", "title": "" }
  ],
  "currentConversationId": "zzz",
  "futureKey": true
})");
    manager.loadFromStore (storeDir(), {});
    auto all = manager.getAllConversations();
    ASSERT_EQ (all.size(), 2u);
    // Of two entries with the same id the first is kept: "First", not "Repeat".
    EXPECT_EQ (manager.findConversationById ("aaa")->title, "First");
    // The entry with an empty id is dropped; the empty title becomes the default one, and the
    // missing createdTime is 0.
    EXPECT_TRUE (manager.findConversationById ("bbb")->hasDefaultTitle);
    EXPECT_EQ (manager.findConversationById ("bbb")->createdTime, 0);
    EXPECT_EQ (manager.getCurrentConversationId(), "aaa"); // the named one is gone: the first loaded
}

TEST_F (ConversationFiles, LegacyFileIsMigratedOnce)
{
    auto legacy = dir.file ("support/conversations.json");
    const juce::String legacyText = R"({
  "conversations": [
    { "id": "old1", "title": "Old chat", "createdTime": 10, "lastModified": 20,
      "messages": [ { "role": "user", "content": "hi", "timestamp": 11 }, 7,
                    { "role": "assistant", "content": "hello", "timestamp": 12 } ] },
    { "id": "", "title": "dropped" },
    "not an object",
    { "id": "old2", "title": "New Conversation", "lastModified": 30, "messages": [] }
  ],
  "currentConversationId": "old2",
  "deletedTombstones": { "gone": 15 }
})";
    writeText (legacy, legacyText);
    // The clock value becomes the suffix of the migrated file.
    clock.set (99);

    // There is no index yet, so the legacy file is migrated into the new store.
    manager.loadFromStore (storeDir(), legacy);

    EXPECT_FALSE (legacy.exists());
    // The legacy file is renamed with a ".migrated-" suffix and its text is kept unchanged.
    EXPECT_EQ (dir.file ("support/conversations.json.migrated-99").loadFileAsString(), legacyText);
    auto idx = index();
    EXPECT_EQ ((int) idx["schemaVersion"], 2);
    // The first index entry is old1; the stray 7 in its message list is skipped, which leaves 2
    // messages.
    EXPECT_EQ ((int) idx["conversations"][0]["messageCount"], 2);
    // Tombstones come across from the legacy file as they were.
    EXPECT_EQ ((juce::int64) idx["deletedTombstones"]["gone"], 15);

    // The entry with an empty id and the string entry are dropped.
    EXPECT_EQ (manager.getAllConversations().size(), 2u);
    EXPECT_EQ (manager.getCurrentConversationId(), "old2");
    // A stored title equal to the default text counts as the default title.
    EXPECT_TRUE (manager.findConversationById ("old2")->hasDefaultTitle);
    EXPECT_EQ (contentsOf (manager.getMessageHistory ("old1")), (juce::StringArray { "hi", "hello" }));

    // a legacy file next to an existing index is neither migrated nor moved
    writeText (legacy, legacyText);
    EXPECT_FALSE (manager.migrateLegacyStore (storeDir(), legacy));
    EXPECT_EQ (legacy.loadFileAsString(), legacyText);
}

TEST_F (ConversationFiles, DamagedLegacyFileIsSetAside)
{
    auto legacy = dir.file ("conversations.json");
    writeText (legacy, "{ \"conversations\": [");
    clock.set (42);
    // Damaged legacy text returns false, is moved aside with the clock time 42, and creates no
    // index.
    EXPECT_FALSE (manager.migrateLegacyStore (storeDir(), legacy));
    EXPECT_TRUE (dir.file ("conversations.json.corrupt-42").existsAsFile());
    EXPECT_FALSE (indexFile().exists());
    // A missing legacy file is not an error; the call just returns false.
    EXPECT_FALSE (manager.migrateLegacyStore (storeDir(), dir.file ("missing.json")));
}

TEST_F (ConversationFiles, WronglyTypedEntriesAndMessagesAreSkipped)
{
    // Both ids are 32 hex digits, so each keeps its own file name.
    const juce::String good ("11111111111111111111111111111111"), typo ("22222222222222222222222222222222");
    storeDir().createDirectory();
    // The first message has an object as content and is skipped; the second is kept.
    fileOf (good).replaceWithText ("{\"id\": \"" + good + "\", \"title\": \"Good\", \"createdTime\": 1, \"lastModified\": 5, \"messages\": ["
                                   "{\"role\": \"user\", \"content\": {\"not\": \"text\"}, \"timestamp\": 1},"
                                   "{\"role\": \"user\", \"content\": \"kept\", \"timestamp\": 2}]}");
    fileOf (typo).replaceWithText ("{\"id\": \"" + typo + "\", \"title\": \"From its file\", \"createdTime\": 1, \"lastModified\": 4, \"messages\": []}");
    // One entry has an object as id and another has a string as createdTime; only the last entry
    // is fully valid.
    indexFile().replaceWithText ("{\"schemaVersion\": 2, \"conversations\": ["
                                 "{\"id\": {\"an\": \"object\"}, \"title\": \"Bad\", \"createdTime\": 1, \"lastModified\": 2},"
                                 "{\"id\": \"" + typo + "\", \"title\": \"Typo\", \"createdTime\": \"yesterday\", \"lastModified\": 3},"
                                 "{\"id\": \"" + good + "\", \"title\": \"Good\", \"createdTime\": 1, \"lastModified\": 5}],"
                                 "\"currentConversationId\": \"" + good + "\", \"deletedTombstones\": {}}");
    manager.loadFromStore (storeDir(), {});

    // Ids are sorted case-sensitively so the order does not depend on how the conversations are
    // listed.
    juce::StringArray ids;
    for (auto* c : manager.getAllConversations())
        ids.add (c->id);
    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray (good, typo)) << "no \"Object 0x...\" conversation; the mistyped entry comes back from its file";
    // The mistyped entry is rebuilt from its message file, so its title comes from there and not
    // from the index.
    EXPECT_EQ (manager.findConversationById (typo)->title, "From its file");

    const auto& messages = manager.getMessageHistory (good);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0].content, "kept");
}

TEST_F (ConversationFiles, AConversationWrittenWithoutItsIndexEntryIsListedAgain)
{
    clock.set (1000);
    const auto kept = manager.createConversation ("Kept");
    manager.addMessage (kept, "user", "listed");
    const auto gone = manager.createConversation ("Deleted");
    manager.addMessage (gone, "user", "deleted");
    ASSERT_TRUE (manager.saveToStore (storeDir()));
    const auto deletedFileText = fileOf (gone).loadFileAsString();
    clock.set (2000);
    // Deleting at 2000 leaves a tombstone, and the save removes the file.
    manager.deleteConversation (gone);
    ASSERT_TRUE (manager.saveToStore (storeDir()));

    // As a save that died after the message file: a file the index does not list.
    const juce::String orphan ("33333333333333333333333333333333");
    fileOf (orphan).replaceWithText ("{\"id\": \"" + orphan + "\", \"title\": \"Orphan\", \"createdTime\": 1500, \"lastModified\": 1500, "
                                     "\"messages\": [{\"role\": \"user\", \"content\": \"hello\", \"timestamp\": 1500}]}");
    // A deleted conversation's file that is still there must not come back.
    fileOf (gone).replaceWithText (deletedFileText);
    // And a temporary file of a writer that is gone (process id 2^22 - 1 is never handed out here).
    storeDir().getChildFile (".index.json.tmp-4194303-0").replaceWithText ("{");

    ConversationManager reader;
    reader.loadFromStore (storeDir(), {});
    // The orphan file is listed with its one message even though the index does not name it.
    EXPECT_NE (reader.findConversationById (orphan), nullptr);
    EXPECT_EQ (reader.getMessageHistory (orphan).size(), 1);
    EXPECT_NE (reader.findConversationById (kept), nullptr);
    // The tombstone keeps the restored file from bringing the deleted conversation back.
    EXPECT_EQ (reader.findConversationById (gone), nullptr);
    // Loading removes the leftover temporary file.
    EXPECT_FALSE (storeDir().getChildFile (".index.json.tmp-4194303-0").exists());
}

TEST_F (ConversationFiles, FoldersTheProgramMakesArePrivateAndSoAreItsFiles)
{
    const auto store = dir.file ("made/by/us/conversations");
    clock.set (1000);
    manager.addMessage (manager.createConversation ("Private"), "user", "my mix");
    // The store path is three folders deep and none of it exists; the save creates every missing
    // level.
    ASSERT_TRUE (manager.saveToStore (store));

    // Returns only the permission bits, or 0 when stat fails, so a missing path fails the check
    // instead of reading garbage.
    auto modeOf = [] (const juce::File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) (info.st_mode & 0777) : 0u;
    };
    // Every folder the save had to create is owner-only, 0700.
    for (auto folder : { dir.file ("made"), dir.file ("made/by"), dir.file ("made/by/us"), store })
        EXPECT_EQ (modeOf (folder), 0700u) << folder.getFullPathName();
    // Every JSON file in the store is owner read/write only, 0600.
    for (const auto& file : store.findChildFiles (juce::File::findFiles, false, "*.json"))
        EXPECT_EQ (modeOf (file), 0600u) << file.getFileName();

    // A folder that was already there keeps its permissions.
    const auto shared = dir.file ("shared");
    ASSERT_TRUE (shared.createDirectory());
    ::chmod (shared.getFullPathName().toRawUTF8(), 0755);
    ASSERT_TRUE (manager.saveToStore (shared.getChildFile ("conversations")));
    EXPECT_EQ (modeOf (shared), 0755u);
    // The new store folder inside the existing folder still gets 0700.
    EXPECT_EQ (modeOf (shared.getChildFile ("conversations")), 0700u);
}
