/*
 * Tests SecureTokenStore, which keeps each secret in its own file in the secrets folder. The
 * current layout is a 4-byte "THS2" magic and an 8-byte nonce, then an 8-byte SHA-256 prefix and
 * the text, both encrypted with a counter-mode keystream under the machine key. The tests build
 * files by hand with the accounttest helpers. They check which legacy, THS1 and damaged files read
 * back, how staging files left by writers affect a missing secret, the names that are refused, the
 * looksLikeToken rule, and that files replaced by several processes at once are never torn.
 */
#include "account/AccountTestSupport.h"

#include "account/SecureTokenStore.h"
#include "store/PlatformPaths.h"
#include "support/ProcessRun.h"

#include <juce_cryptography/juce_cryptography.h>

#include <utime.h>

using accounttest::AccountFilesTest;
using Status = SecureTokenStore::Status;

namespace
{
    // Deterministic filler. Character i is alphabet[(i * 7 + 3) % 66]; for example, i = 0 gives
    // 'd' and i = 1 gives 'k'. Since 7 and 66 share no factor, each run of 66 uses every character
    // once. None is a space, so the result passes the token check from 16 characters up.
    juce::String tokenOfLength (int length)
    {
        juce::String s;
        const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~";
        for (int i = 0; i < length; ++i)
            s << juce::String::charToString (alphabet[(i * 7 + 3) % 66]);
        return s;
    }

    // Reads a big-endian 32-bit word. The caller must make sure four bytes exist at the offset.
    juce::uint32 wordAt (const juce::MemoryBlock& b, size_t offset)
    {
        auto* p = static_cast<const juce::uint8*> (b.getData()) + offset;
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
    }

    // Writes bytes straight to the secret's file, bypassing the store, so that damaged or older
    // layouts can be planted.
    void writeRaw (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        PlatformPaths::ensureDirectory (PlatformPaths::secretsDir());
        const auto file = SecureTokenStore::fileFor (name);
        // (JUCE deletes a file replaced with no data.)
        ASSERT_TRUE (bytes.isEmpty() ? file.deleteFile() && file.create().wasOk()
                                     : file.replaceWithData (bytes.getData(), bytes.getSize()));
    }
}

using TokenStore = AccountFilesTest;

TEST_F (TokenStore, ALongTokenRoundTripsInTheCurrentLayoutInPrivateFiles)
{
    const auto token = tokenOfLength (300);
    ASSERT_TRUE (SecureTokenStore::setSecret ("access_token", token));

    const auto file = SecureTokenStore::fileFor ("access_token");
    // 12 header bytes, then the 8-byte digest prefix, then 300 text bytes; the token is ASCII, so
    // one byte per character.
    EXPECT_EQ (file.getSize(), 12 + 8 + 300);
    EXPECT_EQ (accounttest::modeOf (file), 0600);
    EXPECT_EQ (accounttest::modeOf (PlatformPaths::secretsDir()), 0700);

    auto lookup = SecureTokenStore::getSecretStatus ("access_token");
    EXPECT_EQ (lookup.status, Status::found);
    EXPECT_EQ (lookup.text, token);

    // The layout, read back without the store: magic, nonce, then digest prefix + text under
    // the counter-mode keystream of the machine key.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_EQ (std::memcmp (bytes.getData(), "THS2", 4), 0);
    // The two header words after the magic seed the counter. Everything from byte 12 onward is
    // decrypted in place.
    accounttest::applyCounterKeystream (bytes, 12, accounttest::expectedKey (machineIdFile()), wordAt (bytes, 4), wordAt (bytes, 8));
    const auto* plain = static_cast<const char*> (bytes.getData()) + 12;
    auto digest = juce::SHA256 (token.toUTF8()).getRawData();
    // The first 8 bytes of the SHA-256 of the text guard it against damage and a wrong key.
    EXPECT_EQ (std::memcmp (plain, digest.getData(), 8), 0);
    EXPECT_EQ (juce::String::fromUTF8 (plain + 8, 300), token);

    // No staging file is left behind.
    EXPECT_EQ (PlatformPaths::secretsDir().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (TokenStore, EachWriteDrawsANewNonce)
{
    const auto token = tokenOfLength (40);
    juce::MemoryBlock first, second;
    ASSERT_TRUE (SecureTokenStore::setSecret ("refresh_token", token));
    SecureTokenStore::fileFor ("refresh_token").loadFileAsData (first);
    ASSERT_TRUE (SecureTokenStore::setSecret ("refresh_token", token));
    SecureTokenStore::fileFor ("refresh_token").loadFileAsData (second);
    // The files differ even though the same token was written, because each write uses a new
    // nonce.
    EXPECT_NE (first, second);
    EXPECT_EQ (SecureTokenStore::getSecret ("refresh_token"), token);
}

TEST_F (TokenStore, FilesOfEveryLayoutAreCheckedAsTheirLayoutAsks)
{
    const auto key = accounttest::expectedKey (machineIdFile());

    juce::MemoryBlock badDigest;
    {
        ASSERT_TRUE (SecureTokenStore::setSecret ("access_token", tokenOfLength (30)));
        SecureTokenStore::fileFor ("access_token").loadFileAsData (badDigest);
        // Flipping one bit of the text (byte 5 after the digest prefix) makes the stored prefix
        // stop matching.
        static_cast<juce::uint8*> (badDigest.getData())[12 + 8 + 5] ^= 0x01; // one bit of the text
    }
    const juce::String fifteen = tokenOfLength (15);

    struct Case { const char* what; juce::MemoryBlock file; Status status; juce::String text; };
    // The legacy and THS1 layouts carry no digest, so their text must pass looksLikeToken: a space
    // or 15 characters makes it unreadable. A different key, a file too short for its header, or
    // an empty file also read as unreadable rather than missing.
    const Case cases[] = {
        { "a digest that does not match", badDigest, Status::unreadable, {} },
        { "a legacy file", accounttest::legacyFile ("legacy-token-0123456789"), Status::found, "legacy-token-0123456789" },
        { "a legacy file whose text has a space", accounttest::legacyFile ("legacy token 0123456789"), Status::unreadable, {} },
        { "shorter than 12 bytes, read as legacy", accounttest::legacyFile ("short"), Status::unreadable, {} },
        { "the current magic in a file shorter than 12 bytes", juce::MemoryBlock ("THS2abcd", 8), Status::unreadable, {} },
        { "THS1 with a valid token", accounttest::ths1File ("ths1-token-abcdefghij", key), Status::found, "ths1-token-abcdefghij" },
        { "THS1 with a 15-character token", accounttest::ths1File (fifteen, key), Status::unreadable, {} },
        { "THS1 under another machine's key", accounttest::ths1File ("ths1-token-abcdefghij", juce::MemoryBlock (32, true)), Status::unreadable, {} },
        { "an empty file", juce::MemoryBlock(), Status::unreadable, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeRaw ("access_token", c.file);
        auto lookup = SecureTokenStore::getSecretStatus ("access_token");
        EXPECT_EQ (lookup.status, c.status);
        EXPECT_EQ (lookup.text, c.text);
        // getSecret gives the text only when it is found, and empty otherwise.
        EXPECT_EQ (SecureTokenStore::getSecret ("access_token"), c.text);
    }

    // The current layout's digest stands in for the token check: 15 characters read back.
    ASSERT_TRUE (SecureTokenStore::setSecret ("access_token", fifteen));
    EXPECT_EQ (SecureTokenStore::getSecret ("access_token"), fifteen);
}

TEST_F (TokenStore, AFreshStagingFileMakesAMissingSecretWorthAFewRetries)
{
    PlatformPaths::ensureDirectory (PlatformPaths::secretsDir());
    // Staging files are named after the secret, then a UUID, then ".tmp", beside the final file.
    const auto staging = PlatformPaths::secretsDir().getChildFile ("access_token." + juce::Uuid().toDashedString() + ".tmp");
    ASSERT_TRUE (staging.replaceWithText ("partial"));

    auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("access_token").status, Status::missing);
    const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
    // A fresh staging file means a writer may be about to rename it, so a missing secret is
    // retried three times at 20 ms, about 60 ms. 55 ms leaves room for timer slack.
    EXPECT_GE (waited, 55.0);  // three retries of 20 ms
    EXPECT_LT (waited, 1000.0);

    // A staging file older than five seconds is a leftover: nobody is about to rename it.
    const auto old = (juce::Time::currentTimeMillis() - 10000) / 1000;
    struct utimbuf times { (time_t) old, (time_t) old };
    ASSERT_EQ (::utime (staging.getFullPathName().toRawUTF8(), &times), 0);
    started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("access_token").status, Status::missing);
    // Under 20 ms means no retry was made.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 20.0);

    // Deleting the secret takes its staging files with it.
    EXPECT_TRUE (SecureTokenStore::deleteSecret ("access_token"));
    EXPECT_FALSE (staging.exists());
}

TEST_F (TokenStore, DeletingAndNamesThatWouldLeaveTheFolder)
{
    // Deleting a secret that was never written counts as success.
    EXPECT_TRUE (SecureTokenStore::deleteSecret ("never_written"));

    ASSERT_TRUE (SecureTokenStore::setSecret ("refresh_token", tokenOfLength (20)));
    EXPECT_TRUE (SecureTokenStore::setSecret ("refresh_token", {})); // an empty value deletes
    EXPECT_FALSE (SecureTokenStore::fileFor ("refresh_token").exists());
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("refresh_token").status, Status::missing);

    // Empty names, path separators, names starting with a dot, and ".." are refused by set, delete
    // and get alike.
    for (auto* name : { "", "../access_token", "a/b", ".hidden", ".." })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (SecureTokenStore::setSecret (name, tokenOfLength (20)));
        EXPECT_FALSE (SecureTokenStore::deleteSecret (name));
        EXPECT_EQ (SecureTokenStore::getSecretStatus (name).status, Status::missing);
    }
    // The traversal name wrote nothing into the folder above the secrets folder.
    EXPECT_FALSE (PlatformPaths::profileRoot().getChildFile ("access_token").exists());
}

TEST_F (TokenStore, TheTokenCheck)
{
    EXPECT_TRUE (SecureTokenStore::looksLikeToken ("0123456789abcdef"));
    // Punctuation such as '!' and '~' is accepted. The string is 16 characters, the shortest
    // length that passes.
    EXPECT_TRUE (SecureTokenStore::looksLikeToken ("!~" + tokenOfLength (14)));
    // 15 characters are one too few.
    EXPECT_FALSE (SecureTokenStore::looksLikeToken ("0123456789abcde"));
    EXPECT_FALSE (SecureTokenStore::looksLikeToken ("0123456789 abcdef"));
    EXPECT_FALSE (SecureTokenStore::looksLikeToken ("0123456789abcdef\n"));
    // A non-ASCII character is rejected even when the string is long enough.
    EXPECT_FALSE (SecureTokenStore::looksLikeToken (juce::String::fromUTF8 ("0123456789abcdef\xc3\xa9")));
}

// Three processes replace the file as fast as they can while a fourth reads it: every read finds
// one of the two whole values.
TEST_F (TokenStore, WritersAndReadersInOtherProcessesNeverSeeATornFile)
{
    // The two values differ in length and case, so a mix of the two cannot equal either one.
    const auto a = tokenOfLength (200);
    const auto b = tokenOfLength (90).toUpperCase();
    ASSERT_TRUE (SecureTokenStore::setSecret ("access_token", a));

    // The child processes point at this test's machine-id file, so they derive the same key. The
    // guard clears the variable when the test ends.
    setenv ("TONEHAVEN_TEST_MACHINE_ID", machineIdFile().getFullPathName().toRawUTF8(), 1);
    const juce::ScopeGuard forgetMachineId { [] { unsetenv ("TONEHAVEN_TEST_MACHINE_ID"); } };
    juce::ChildProcess writer, reader;
    // The probe's last argument, 400, is the number of operations it performs.
    ASSERT_TRUE (writer.start (juce::StringArray { TONEHAVEN_ACCOUNT_PROBE, "write", "access_token", a, b, "400" }));
    ASSERT_TRUE (reader.start (juce::StringArray { TONEHAVEN_ACCOUNT_PROBE, "read", "access_token", a, b, "400" }));

    // This process writes and reads too.
    int seenHere = 0;
    for (int i = 0; i < 200; ++i)
    {
        // This alternates between the two values while the child processes run.
        ASSERT_TRUE (SecureTokenStore::setSecret ("access_token", (i % 2) == 0 ? b : a));
        auto lookup = SecureTokenStore::getSecretStatus ("access_token");
        ASSERT_EQ (lookup.status, Status::found) << "write " << i;
        ASSERT_TRUE (lookup.text == a || lookup.text == b) << lookup.text;
        ++seenHere;
    }

    bool killed = false;
    // Reads the reader's output until it exits, for at most 60 s. killed reports that it had to be
    // stopped.
    const auto readOutput = testsupport::readOutputUntil (reader, {}, 60000, &killed);
    EXPECT_FALSE (killed);
    ASSERT_TRUE (writer.waitForProcessToFinish (60000));
    EXPECT_EQ (writer.getExitCode(), 0u);
    // The reader's summary: all 400 reads found a whole value, with no gaps and no unreadable
    // files.
    EXPECT_EQ (readOutput.trim(), "found 400 missing 0 unreadable 0");
    EXPECT_EQ (seenHere, 200);
}
