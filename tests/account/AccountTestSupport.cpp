/*
 * Fixtures and helpers for the account tests. AccountFilesTest points the token store at a scratch
 * machine-identifier file and wipes the secrets folder and session metadata around each test.
 * SignInTest adds a local service, endpoint overrides aimed at it, a hand-moved clock and a
 * scripted browser, and must run the base SetUp first and the base TearDown last. The key and file
 * builders make token files without going through the store, so tests can check what it writes and
 * feed it files it must read.
 */
#include "account/AccountTestSupport.h"

#include "account/SecureTokenStore.h"
#include "store/PlatformPaths.h"

#include "TokenStoreSettings.h"

#include <juce_cryptography/juce_cryptography.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace accounttest
{
    void clearAccountFiles()
    {
        PlatformPaths::secretsDir().deleteRecursively();
        PlatformPaths::authMetadataFile().deleteFile();
    }

    int modeOf (const juce::File& f)
    {
        struct stat info {};
        // Only the permission bits are kept, so a folder made with 0700 reads back as 0700; a
        // failing stat, for instance on a missing path, gives -1.
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    void AccountFilesTest::SetUp()
    {
        // Written before the store is pointed at it, so the store's first read sees this fixed
        // identifier rather than the machine's own.
        machineIdFile().replaceWithText ("0123456789abcdef0123456789abcdef\n");
        SecureTokenStore::setMachineIdFileForTesting (machineIdFile());
        clearAccountFiles();
    }

    void AccountFilesTest::TearDown()
    {
        clearAccountFiles();
        // An empty file hands the choice of identifier back to the store for later tests.
        SecureTokenStore::setMachineIdFileForTesting ({});
    }

    juce::MemoryBlock expectedKey (const juce::File& machineIdFile)
    {
        const juce::String user (::getpwuid (::getuid())->pw_name);
        // The identifier is trimmed, so the newline SetUp writes does not enter the key; the
        // 32-byte SHA-256 digest of the joined text is the key.
        const auto material = machineIdFile.loadFileAsString().trim() + user + TONEHAVEN_CFG_TOKEN_APP_ID;
        return juce::SHA256 (material.toUTF8()).getRawData();
    }

    void applyCounterKeystream (juce::MemoryBlock& data, size_t offset, const juce::MemoryBlock& key,
                                juce::uint32 n1, juce::uint32 n2)
    {
        juce::BlowFish cipher (key.getData(), (int) key.getSize());
        auto* bytes = static_cast<juce::uint8*> (data.getData());
        // Each 8-byte block i gets its own keystream from encrypting (n1, n2 XOR i); with offset
        // 12 and 20 bytes of data only i = 0 runs (20 < 20 fails), covering bytes 12 to 19.
        for (size_t i = 0; offset + i * 8 < data.getSize(); ++i)
        {
            juce::uint32 a = n1, b = n2 ^ (juce::uint32) i;
            cipher.encrypt (a, b);
            const juce::uint8 stream[8] = { (juce::uint8) (a >> 24), (juce::uint8) (a >> 16), (juce::uint8) (a >> 8), (juce::uint8) a,
                                            (juce::uint8) (b >> 24), (juce::uint8) (b >> 16), (juce::uint8) (b >> 8), (juce::uint8) b };
            // The last block may be short: k stops at the end of the data, so only bytes that
            // exist are XOR-ed.
            for (size_t k = 0; k < 8 && offset + i * 8 + k < data.getSize(); ++k)
                bytes[offset + i * 8 + k] ^= stream[k];
        }
    }

    juce::MemoryBlock ths1File (const juce::String& text, const juce::MemoryBlock& key)
    {
        juce::MemoryBlock file;
        file.append ("THS1", 4);
        const juce::uint8 nonce[8] = { 0x01, 0x02, 0x03, 0x04, 0xa0, 0xb0, 0xc0, 0xd0 };
        file.append (nonce, 8);
        file.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // The 4-byte tag and the nonce stay in clear and only the text from byte 12 on is
        // encrypted; the two words passed here have to match the nonce bytes written above.
        applyCounterKeystream (file, 12, key, 0x01020304u, 0xa0b0c0d0u);
        return file;
    }

    juce::MemoryBlock legacyFile (const juce::String& text)
    {
        juce::MemoryBlock key;
        key.loadFromHexString (TONEHAVEN_CFG_TOKEN_LEGACY_KEY);
        juce::MemoryBlock file (text.toRawUTF8(), text.getNumBytesAsUTF8());
        auto* bytes = static_cast<juce::uint8*> (file.getData());
        // The key repeats: with a 4-byte key, byte 5 uses key byte 1.
        for (size_t i = 0; i < file.getSize(); ++i)
            bytes[i] ^= static_cast<const juce::uint8*> (key.getData())[i % key.getSize()];
        return file;
    }
}

#include "account/AuthSessionFiles.h"
#include "account/ColdStartValidationCoordinator.h"
#include "base/BrowserOpener.h"
#include "service/ServiceEndpoints.h"
#include "support/MessageLoop.h"

namespace accounttest
{
    void SignInTest::SetUp()
    {
        AccountFilesTest::SetUp();
        service.setRecording (true);
        // A failed start stops SetUp before any override points at the service.
        ASSERT_TRUE (service.start());
        auto settings = ServiceEndpoints::builtIn();
        settings.webOrigin = settings.siteOrigin = settings.authBaseUrl = service.getOrigin();
        settings.authPublicKey = LocalAuthService::defaultPublicKey;
        ServiceEndpoints::setOverrides (settings);
        // The shared clock starts at real time; tests move it by storing into nowMs.
        nowMs->store (juce::Time::currentTimeMillis());
        ColdStartValidationCoordinator::getInstance().resetForTesting();
        setBrowserCompletesSignIn (false);
    }

    void SignInTest::TearDown()
    {
        // Runs calls still queued on the message loop before the overrides and the service go
        // away.
        testsupport::pump (20);
        BrowserOpener::setOpenerProgramForTesting ({});
        ServiceEndpoints::clearOverrides();
        service.stop();
        AccountFilesTest::TearDown();
    }

    std::unique_ptr<LicenseManager> SignInTest::makeSession()
    {
        auto session = std::make_unique<LicenseManager>();
        session->setTimersEnabledForTesting (false);
        auto clock = nowMs;
        // The lambda holds its own copy of the shared pointer, so the clock lives as long as the
        // session does.
        session->setClockForTesting ([clock] { return clock->load(); });
        return session;
    }

    std::unique_ptr<LicenseManager> SignInTest::makeInitialisedSession()
    {
        auto session = makeSession();
        session->initialise();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; the session is returned even when its jobs did not finish.
        EXPECT_TRUE (waitForJobs (*session));
        return session;
    }

    LocalAuthService::Session SignInTest::seedSavedSession()
    {
        auto session = service.getAuth().issueSession();
        const auto user = service.getAuth().getUser (service.getOrigin());
        AuthSessionFiles::saveTokens (session.accessToken, session.refreshToken);
        AuthSessionFiles::saveMetadata ({ user.email, user.displayName, user.avatarUrl, user.id });
        return session;
    }

    void SignInTest::setBrowserCompletesSignIn (bool completes)
    {
        // curl fetches the address it is given, which completes the sign-in on the local service;
        // /bin/true exits without opening anything.
        BrowserOpener::setOpenerProgramForTesting (completes ? "/usr/bin/curl" : "/bin/true");
    }

    bool SignInTest::waitForJobs (LicenseManager& session, int timeoutMs)
    {
        const bool done = testsupport::runUntil ([&] { return session.getOutstandingJobCount() == 0; }, timeoutMs);
        // Finished jobs may post calls to the message loop, and those run only once it is pumped.
        testsupport::pump (10); // the calls the jobs posted
        return done;
    }
}
