/*
 * Tests where the app keeps its data and how that data moves out of a sandbox container home. The
 * PlatformPaths tests pin each fixed location under the running user's home, directory creation,
 * and the crash path primed for the signal handler. The DataLayout tests feed an Environment
 * (home, XDG folders, userDatabaseHome) and check which home becomes effective and where the
 * profile, support and cache roots land. The ContainerMigration tests check that two conversation
 * stores merge by timestamps and tombstones, and that the file copy never overwrites. Copying
 * happens only in initialise(), not at construction.
 */
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

#include "base/JsonFiles.h"
#include "store/ContainerMigration.h"
#include "store/DataLayout.h"
#include "store/PlatformPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

using storetest::writeText;
using testsupport::pathOfLength;

namespace
{
    // The process's own home folder, so these PlatformPaths checks hold for whichever user runs
    // the tests.
    juce::File home()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    // Simulates a sandboxed host: environment() passes a Library/Containers/…/Data folder as home
    // and a separate folder as userDatabaseHome, the real home the layout may switch to.
    class ContainerHome : public ::testing::Test
    {
    protected:
        DataLayout::Environment environment() const
        {
            DataLayout::Environment env;
            env.home = containerHome;
            env.userDatabaseHome = realHome;
            return env;
        }

        // Members initialise in declaration order, and the File members below are built from dir,
        // so dir must stay declared first.
        testsupport::TempDir dir;
        juce::File containerHome = dir.file ("Library/Containers/com.example.host/Data");
        juce::File realHome = dir.file ("real");
        // Where profile and support data live while the container home stays effective; they are
        // also the copy source once the real home takes over.
        juce::File oldProfile = containerHome.getChildFile (".tonehaven");
        juce::File oldSupport = containerHome.getChildFile (".local/share/Tonehaven");

        // Both homes exist before each test; a missing real home is covered separately with a path
        // that is never created.
        void SetUp() override
        {
            containerHome.createDirectory();
            realHome.createDirectory();
        }
    };
}

TEST (PlatformPaths, RootsAndLocationsFollowTheHome)
{
    EXPECT_EQ (PlatformPaths::profileRoot(), home().getChildFile (".tonehaven"));
    EXPECT_EQ (PlatformPaths::supportRoot(), home().getChildFile (".local/share/Tonehaven"));
    EXPECT_EQ (PlatformPaths::cacheRoot(), home().getChildFile (".cache/Tonehaven"));

    // Each named location is one fixed relative path under the profile, support or cache root.
    const std::pair<juce::File, const char*> locations[] = {
        { PlatformPaths::secretsDir(), ".tonehaven/secrets" },
        { PlatformPaths::authMetadataFile(), ".tonehaven/auth.json" },
        { PlatformPaths::avatarCacheFile(), ".tonehaven/avatar.png" },
        { PlatformPaths::consentFile(), ".tonehaven/audio_consent.json" },
        { PlatformPaths::crashReportsDir(), ".tonehaven/crash_reports" },
        { PlatformPaths::trendingCacheDir(), ".tonehaven/trending" },
        { PlatformPaths::trendingPrefsFile(), ".tonehaven/trending/dismissed.json" },
        { PlatformPaths::conversationStoreDir(), ".local/share/Tonehaven/conversations" },
        { PlatformPaths::legacyConversationsFile(), ".local/share/Tonehaven/conversations.json" },
        { PlatformPaths::attachmentImagesDir(), ".local/share/Tonehaven/attachments/images" },
        { PlatformPaths::updateCacheDir(), ".cache/Tonehaven/Updates" },
    };
    for (const auto& [file, relative] : locations)
        EXPECT_EQ (file, home().getChildFile (relative));

    // Reading the paths above is expected to have initialised the layout for the real home, which
    // leaves this marker file containing "1".
    EXPECT_EQ (PlatformPaths::profileRoot().getChildFile (".layout-migrated-v1").loadFileAsString(), "1");
}

TEST (PlatformPaths, EnsureDirectory)
{
    testsupport::TempDir dir;
    EXPECT_TRUE (PlatformPaths::ensureDirectory (dir.file ("a/b/c")));
    EXPECT_TRUE (dir.file ("a/b/c").isDirectory());
    writeText (dir.file ("file"), "x");
    // Fails when a regular file sits where a parent folder must go.
    EXPECT_FALSE (PlatformPaths::ensureDirectory (dir.file ("file/sub")));
}

TEST (PlatformPaths, CrashPathIsKeptOnlyWhenItFitsTheBuffer)
{
    testsupport::TempDir dir;
    struct Case { int length; bool kept; };
    // 511 bytes is the longest path that is kept; at 512 and 700 the primed pointer is null, yet
    // the folder is still created in every case.
    for (const auto& c : { Case { 511, true }, Case { 512, false }, Case { 700, false } })
    {
        auto crashDir = pathOfLength (dir.path(), c.length);
        // The limit is measured in UTF-8 bytes of the full path, so the case first asserts that
        // pathOfLength produced exactly that many.
        ASSERT_EQ ((int) std::strlen (crashDir.getFullPathName().toRawUTF8()), c.length);
        PlatformPaths::primeCrashPathForSignalHandler (crashDir);
        EXPECT_TRUE (crashDir.isDirectory());
        if (c.kept)
            EXPECT_STREQ (PlatformPaths::primedCrashReportsDirUtf8(), crashDir.getFullPathName().toRawUTF8());
        else
            EXPECT_EQ (PlatformPaths::primedCrashReportsDirUtf8(), nullptr) << c.length;
    }

    // With no argument the default crash folder is primed, which also replaces the null left
    // behind by the 700-byte case.
    PlatformPaths::primeCrashPathForSignalHandler();
    EXPECT_STREQ (PlatformPaths::primedCrashReportsDirUtf8(), PlatformPaths::crashReportsDir().getFullPathName().toRawUTF8());
    EXPECT_TRUE (PlatformPaths::crashReportsDir().isDirectory());
}

TEST (DataLayout, XdgFoldersAreUsedWhenAbsolute)
{
    testsupport::TempDir dir;
    DataLayout::Environment env;
    env.home = dir.file ("home");
    // An absolute XDG data folder becomes the parent of the support root, but the relative cache
    // folder is ignored and the cache root falls back to home/.cache. The profile root always
    // stays under home.
    env.dataHome = dir.file ("data").getFullPathName();
    env.cacheHome = "relative/cache";
    DataLayout layout (env);

    EXPECT_EQ (layout.profileRoot(), dir.file ("home/.tonehaven"));
    EXPECT_EQ (layout.supportRoot(), dir.file ("data/Tonehaven"));
    EXPECT_EQ (layout.cacheRoot(), dir.file ("home/.cache/Tonehaven"));
}

TEST (DataLayout, HomeOutsideAContainerIsUsedAsItIs)
{
    testsupport::TempDir dir;
    DataLayout::Environment env;
    env.home = dir.file ("home");
    env.userDatabaseHome = dir.file ("elsewhere");
    env.userDatabaseHome.createDirectory();
    DataLayout layout (env);
    layout.initialise();

    EXPECT_EQ (layout.effectiveHome(), env.home);
    EXPECT_FALSE (layout.homeIsInContainer());
    EXPECT_FALSE (dir.file ("elsewhere/.local").exists()); // no write probe
    // initialise() writes the layout marker even when no container is involved.
    EXPECT_EQ (dir.file ("home/.tonehaven/.layout-migrated-v1").loadFileAsString(), "1");
}

TEST_F (ContainerHome, UnwritableOrMissingRealHomeKeepsTheContainer)
{
    // A file at .local blocks the real home from taking the support tree. The loop also tries a
    // missing folder, a default File and the container itself as the real home; in every case
    // nothing moves, no container marker is written and the real home stays untouched.
    writeText (realHome.getChildFile (".local"), "a file where a folder must go");
    writeText (oldProfile.getChildFile ("auth.json"), "{}");

    for (auto real : { realHome, dir.file ("missing"), juce::File(), containerHome })
    {
        auto env = environment();
        env.userDatabaseHome = real;
        DataLayout layout (env);
        layout.initialise();

        EXPECT_EQ (layout.effectiveHome(), containerHome) << real.getFullPathName();
        EXPECT_EQ (layout.profileRoot(), oldProfile);
        EXPECT_EQ (layout.supportRoot(), oldSupport);
        EXPECT_FALSE (oldProfile.getChildFile (".container-migrated-v1").exists());
    }
    EXPECT_FALSE (realHome.getChildFile (".tonehaven").exists());
}

TEST_F (ContainerHome, WritableRealHomeTakesOverAndReceivesTheData)
{
    writeText (oldProfile.getChildFile ("auth.json"), "container session");
    writeText (oldProfile.getChildFile ("secrets/.token"), "secret");
    writeText (oldSupport.getChildFile ("attachments/images/pic.png"), "png");
    writeText (oldSupport.getChildFile ("conversations/index.json"),
               R"({ "conversations": [ { "id": "c1", "lastModified": 5 } ], "currentConversationId": "c1" })");
    writeText (oldSupport.getChildFile ("conversations/c1.json"), R"({ "id": "c1" })");
    writeText (oldSupport.getChildFile ("conversations.json"), "{}");
    // A session already present in the real home must survive the copy.
    writeText (realHome.getChildFile (".tonehaven/auth.json"), "real session");

    // The roots switch to the real home at construction, before initialise() copies anything, and
    // choosing them leaves no write-probe file behind.
    DataLayout layout (environment());
    EXPECT_EQ (layout.effectiveHome(), realHome);
    EXPECT_EQ (layout.profileRoot(), realHome.getChildFile (".tonehaven"));
    EXPECT_EQ (layout.supportRoot(), realHome.getChildFile (".local/share/Tonehaven"));
    EXPECT_EQ (layout.cacheRoot(), realHome.getChildFile (".cache/Tonehaven"));
    EXPECT_FALSE (layout.supportRoot().getChildFile (DataLayout::writeProbeName).exists());

    // The real home's auth.json is kept and every other file is copied in; the merged index still
    // names "c1" as current. The done-marker is written into the container's profile, so the
    // source side records that the copy happened.
    layout.initialise();
    const auto profile = layout.profileRoot(), support = layout.supportRoot();
    EXPECT_EQ (profile.getChildFile ("auth.json").loadFileAsString(), "real session");
    EXPECT_EQ (profile.getChildFile ("secrets/.token").loadFileAsString(), "secret");
    EXPECT_EQ (support.getChildFile ("attachments/images/pic.png").loadFileAsString(), "png");
    EXPECT_TRUE (support.getChildFile ("conversations/c1.json").existsAsFile());
    EXPECT_EQ (JsonFiles::readObject (support.getChildFile ("conversations/index.json"))["currentConversationId"].toString(), "c1");
    EXPECT_FALSE (support.getChildFile ("conversations.json").exists()); // the store has an index now
    EXPECT_EQ (oldProfile.getChildFile (".container-migrated-v1").loadFileAsString(), "1");
    EXPECT_TRUE (oldProfile.getChildFile ("auth.json").existsAsFile()); // nothing is taken away

    // A later process copies nothing while the marker is there, and again once it is gone.
    writeText (oldProfile.getChildFile ("late.txt"), "late");
    // Each run uses a fresh DataLayout, as a new process would; only the marker decides whether
    // copying runs again.
    DataLayout (environment()).initialise();
    EXPECT_FALSE (profile.getChildFile ("late.txt").exists());
    oldProfile.getChildFile (".container-migrated-v1").deleteFile();
    DataLayout (environment()).initialise();
    EXPECT_TRUE (profile.getChildFile ("late.txt").existsAsFile());
}

TEST_F (ContainerHome, LegacyFileIsCopiedOnlyIntoAnEmptyStore)
{
    // The new store has no index.json, so the legacy file is copied unchanged.
    writeText (oldSupport.getChildFile ("conversations.json"), "{ \"conversations\": [] }");
    DataLayout layout (environment());
    layout.initialise();
    EXPECT_EQ (layout.supportRoot().getChildFile ("conversations.json").loadFileAsString(), "{ \"conversations\": [] }");
}

// The merge starts from the new index's order and appends entries found only in the old one.
// "shared" takes the old entry because 60 > 50, but its message file stays the new one. Tombstones
// are combined by the larger time per id ("back": max(5, 3) = 5) and written sorted by key. "gone"
// is dropped because its 30 is not later than tombstone 40, while "back" stays because 20 > 5. The
// current id comes from the old index because the new one is empty, and schemaVersion is not
// carried into the written index.
TEST (ContainerMigration, ConversationStoresAreMerged)
{
    testsupport::TempDir dir;
    const auto oldStore = dir.file ("old"), newStore = dir.file ("new");

    // "gone" was deleted in the real home after its last change; "back" was changed after
    // the container's deletion time and stays.
    writeText (newStore.getChildFile ("index.json"), R"({
      "schemaVersion": 2,
      "conversations": [ { "id": "shared", "title": "new copy", "lastModified": 50 },
                         { "id": "fresh", "lastModified": 10 } ],
      "currentConversationId": "",
      "deletedTombstones": { "gone": 40, "zeta": 1, "back": 5 } })");
    writeText (oldStore.getChildFile ("index.json"), R"({
      "conversations": [ { "id": "gone", "lastModified": 30 },
                         { "id": "shared", "title": "old copy", "lastModified": 60 },
                         { "id": "back", "lastModified": 20 },
                         { "id": "old", "lastModified": 7 } ],
      "currentConversationId": "old",
      "deletedTombstones": { "back": 3, "alpha": 2 } })");
    for (auto* id : { "gone", "shared", "back", "old" })
        writeText (oldStore.getChildFile (juce::String (id) + ".json"), "old file");
    writeText (newStore.getChildFile ("shared.json"), "new file");

    ContainerMigration::mergeConversationStores (oldStore, newStore);

    EXPECT_EQ (newStore.getChildFile ("index.json").loadFileAsString(),
               "{\n"
               "  \"conversations\": [\n"
               "    {\n"
               "      \"id\": \"shared\",\n"
               "      \"title\": \"old copy\",\n"
               "      \"lastModified\": 60\n"
               "    },\n"
               "    {\n"
               "      \"id\": \"fresh\",\n"
               "      \"lastModified\": 10\n"
               "    },\n"
               "    {\n"
               "      \"id\": \"back\",\n"
               "      \"lastModified\": 20\n"
               "    },\n"
               "    {\n"
               "      \"id\": \"old\",\n"
               "      \"lastModified\": 7\n"
               "    }\n"
               "  ],\n"
               "  \"deletedTombstones\": {\n"
               "    \"alpha\": 2,\n"
               "    \"back\": 5,\n"
               "    \"gone\": 40,\n"
               "    \"zeta\": 1\n"
               "  },\n"
               "  \"currentConversationId\": \"old\"\n"
               "}\n");
    // Message files are copied only for kept conversations that have no file in the new store.
    EXPECT_FALSE (newStore.getChildFile ("gone.json").exists());
    EXPECT_EQ (newStore.getChildFile ("shared.json").loadFileAsString(), "new file");
    EXPECT_EQ (newStore.getChildFile ("back.json").loadFileAsString(), "old file");
    EXPECT_EQ (newStore.getChildFile ("old.json").loadFileAsString(), "old file");
}

// A broken index is read as having no entries and is left unchanged in the old store. The new
// store gets no index, but its message files are still copied.
TEST (ContainerMigration, UnreadableIndexesCountAsEmptyAndStayPut)
{
    testsupport::TempDir dir;
    const auto oldStore = dir.file ("old"), newStore = dir.file ("new");
    writeText (oldStore.getChildFile ("index.json"), "{ broken");
    writeText (oldStore.getChildFile ("a.json"), "a");
    newStore.createDirectory();

    ContainerMigration::mergeConversationStores (oldStore, newStore);
    EXPECT_EQ (oldStore.getChildFile ("index.json").loadFileAsString(), "{ broken");
    EXPECT_FALSE (newStore.getChildFile ("index.json").exists()); // no entries, no index
    EXPECT_TRUE (newStore.getChildFile ("a.json").existsAsFile());
}

TEST (ContainerMigration, CopyMissingFilesNeverOverwritesAndSurvivesLinkLoops)
{
    testsupport::TempDir dir;
    const auto from = dir.file ("from"), to = dir.file ("to");
    writeText (from.getChildFile ("a/b/deep.txt"), "deep");
    writeText (from.getChildFile (".hidden"), "hidden");
    writeText (from.getChildFile ("same.txt"), "source");
    writeText (to.getChildFile ("same.txt"), "destination");
    // from/a/loop points back at from, so a walk that followed directory links would never end.
    ASSERT_EQ (::symlink (from.getFullPathName().toRawUTF8(), from.getChildFile ("a/loop").getFullPathName().toRawUTF8()), 0);

    ContainerMigration::copyMissingFiles (from, to);

    EXPECT_EQ (to.getChildFile ("a/b/deep.txt").loadFileAsString(), "deep");
    EXPECT_EQ (to.getChildFile (".hidden").loadFileAsString(), "hidden");
    EXPECT_EQ (to.getChildFile ("same.txt").loadFileAsString(), "destination");
    EXPECT_EQ (from.getChildFile ("same.txt").loadFileAsString(), "source");
    // A missing source copies nothing and creates no destination folder.
    ContainerMigration::copyMissingFiles (dir.file ("missing"), dir.file ("never"));
    EXPECT_FALSE (dir.file ("never").exists());
}
