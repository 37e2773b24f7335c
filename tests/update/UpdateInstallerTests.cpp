/*
 * Checks that UpdateInstaller::install puts a signed package's bundle and app in place, and that
 * each refused package leaves the home tree untouched. The fixture makes a fresh Ed25519 key in a
 * temp directory and installs a 1.0.0 bundle under home/.vst3. It routes each install call through
 * its own destinations and public key, so a test supplies only the package, the signature and the
 * offered version. entriesOf lists a folder's direct entries in a fixed order so they can be
 * compared exactly.
 */
#include "UpdateTestSupport.h"
#include "support/TempDir.h"
#include "update/InstalledPluginVersion.h"
#include "update/UpdateInstaller.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    struct InstallerFixture : ::testing::Test
    {
        void SetUp() override
        {
            key = testsupport::makeSigningKey (dir.path());
            publicKey = PackageSignature::publicKeyOf (key);
            // makeSigningKey returns the key path even when openssl failed to run, so this
            // assertion stops the test before any install with an unusable key.
            ASSERT_EQ (publicKey.length(), 64);
            to = { dir.file ("home/.vst3"), dir.file ("home/.local/bin") };
            testsupport::makeFakeBundle (to.bundle(), "1.0.0", "old module");
        }

        UpdateInstaller::Result install (const juce::File& package, const juce::String& signature, const juce::String& offered)
        {
            return UpdateInstaller::install (package, signature, offered, to, publicKey);
        }

        juce::StringArray entriesOf (const juce::File& folder) const
        {
            juce::StringArray names;
            for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (f.getFileName());
            names.sort (false);
            return names;
        }

        testsupport::TempDir dir;
        juce::File key;
        juce::String publicKey;
        UpdateInstaller::Destinations to;
    };
}

TEST_F (InstallerFixture, SwapsTheBundleInWhileTheOldModuleStaysReadable)
{
    const auto package = testsupport::makeFakePackage (dir.path(), "1.1.0", "new module");
    // A host that loaded the old module keeps its file open.
    const auto oldModule = to.bundle().getChildFile ("Contents/x86_64-linux/Tonehaven.so");
    // The descriptor is opened before the install, so reading it afterwards tells a replaced file
    // apart from one overwritten in place.
    const int fd = ::open (oldModule.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (fd, 0);

    const auto result = install (package, PackageSignature::signFile (package, key), "1.1.0");
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.installedVersion, "1.1.0");
    EXPECT_EQ (InstalledPluginVersion::readVersion (to.bundle()), "1.1.0");
    EXPECT_EQ (oldModule.loadFileAsString(), "new module");

    char buffer[32] = {};
    // pread asks for at most 31 bytes, so the zeroed buffer stays terminated. 10 is the length of
    // "old module", so the descriptor still sees the old bytes while the path of the same name
    // reads the new ones.
    EXPECT_EQ (::pread (fd, buffer, sizeof (buffer) - 1, 0), 10);
    EXPECT_STREQ (buffer, "old module");
    ::close (fd);

    EXPECT_TRUE (to.app().existsAsFile());
    // X_OK confirms that the execute bit set on the packaged app survives the install.
    EXPECT_EQ (::access (to.app().getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_EQ (InstalledPluginVersion::readVersion (to.app()), "1.1.0");
    // No staging folder is left for a host to scan.
    EXPECT_EQ (entriesOf (to.vst3Folder), juce::StringArray ("Tonehaven.vst3"));
    // The package's Tonehaven and Tonehaven.Info.plist entries arrive here under lowercase names.
    EXPECT_EQ (entriesOf (to.appFolder), juce::StringArray ({ "tonehaven", "tonehaven.Info.plist" }));
}

TEST_F (InstallerFixture, RefusesWhatItCannotTrustAndLeavesTheInstallAsItWas)
{
    const auto package = testsupport::makeFakePackage (dir.path(), "1.1.0", "new module");
    const auto signature = PackageSignature::signFile (package, key);
    const auto before = testsupport::treeFingerprint (dir.file ("home"));

    const auto older = testsupport::makeFakePackage (dir.path(), "0.9.0", "older module");
    const auto garbage = dir.file ("garbage.tar.gz");
    garbage.replaceWithText ("not a tar file");

    struct Case { const char* what; juce::File package; juce::String signature; juce::String offered; const char* error; };
    const Case cases[] = {
        { "tampered after the download", package, PackageSignature::signFile (older, key), "1.1.0", "signature" },
        { "unsigned", package, "", "1.1.0", "signature" },
        { "older than offered", older, PackageSignature::signFile (older, key), "1.1.0", "older" },
        { "not a package", garbage, PackageSignature::signFile (garbage, key), "1.1.0", "unpacked" },
        { "missing", dir.file ("none.tar.gz"), signature, "1.1.0", "missing" },
    };
    for (auto& c : cases)
    {
        const auto result = install (c.package, c.signature, c.offered);
        EXPECT_FALSE (result.ok) << c.what;
        EXPECT_TRUE (result.error.contains (c.error)) << c.what << ": " << result.error;
        // Each refused case must match the fingerprint taken before the loop, so one case cannot
        // hide a change made by the one before it.
        EXPECT_EQ (testsupport::treeFingerprint (dir.file ("home")), before) << c.what;
        EXPECT_EQ (entriesOf (to.vst3Folder), juce::StringArray ("Tonehaven.vst3")) << c.what;
    }
}
