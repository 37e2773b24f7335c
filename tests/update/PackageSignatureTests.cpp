/*
 * Tests PackageSignature by making two signing keys, deriving each one's 64-character hex public
 * key, signing a 300000-byte file and checking that verifyFile accepts only that exact file under
 * the matching key. It checks refusals for a swapped key or signature, for malformed signatures
 * and keys, and for altered, shortened or missing files. A second test checks that the key built
 * into the program has the same hex shape.
 */
#include "UpdateTestSupport.h"
#include "support/TempDir.h"
#include "update/PackageSignature.h"

#include <gtest/gtest.h>

TEST (PackageSignature, AcceptsOnlyTheSignedBytesUnderTheSigningKey)
{
    testsupport::TempDir dir;
    // Each key is made in its own directory, so the second key goes into the "other" subdirectory
    // created just before it.
    const auto key = testsupport::makeSigningKey (dir.path());
    ASSERT_TRUE (dir.file ("other").createDirectory());
    const auto otherKey = testsupport::makeSigningKey (dir.file ("other"));
    const auto publicKey = PackageSignature::publicKeyOf (key);
    // 64 hex characters encode the 32-byte public key.
    ASSERT_EQ (publicKey.length(), 64);
    ASSERT_NE (PackageSignature::publicKeyOf (otherKey), publicKey);

    const auto package = dir.file ("package.tar.gz");
    juce::MemoryBlock bytes;
    // Each pass appends one byte taken from i's storage, giving 300000 bytes in all.
    for (int i = 0; i < 300000; ++i)
        bytes.append (&i, 1);
    package.replaceWithData (bytes.getData(), bytes.getSize());
    const auto signature = PackageSignature::signFile (package, key);
    ASSERT_TRUE (signature.isNotEmpty());

    EXPECT_TRUE (PackageSignature::verifyFile (package, signature, publicKey));
    // Hex digits in the key are read without regard to case.
    EXPECT_TRUE (PackageSignature::verifyFile (package, signature, publicKey.toUpperCase()));

    struct Case { const char* what; juce::String signature; juce::String key; };
    // Each row must fail verification, and its label is streamed into the failure message.
    const Case refused[] = {
        { "another key's signature", PackageSignature::signFile (package, otherKey), publicKey },
        { "the other public key", signature, PackageSignature::publicKeyOf (otherKey) },
        { "no signature", "", publicKey },
        { "not Base64", "%%%%", publicKey },
        { "a short signature", signature.substring (0, 40), publicKey },
        { "no key", signature, "" },
        { "a short key", signature, publicKey.substring (2) },
        { "a key that is not hex", signature, publicKey.replaceCharacter ('a', 'g').replaceCharacter ('0', 'z') },
    };
    for (auto& c : refused)
        EXPECT_FALSE (PackageSignature::verifyFile (package, c.signature, c.key)) << c.what;

    // One changed byte anywhere, or one byte more or less, breaks it.
    for (auto offset : { (size_t) 0, bytes.getSize() / 2, bytes.getSize() - 1 })
    {
        // A fresh copy for each offset means only one bit differs: offsets 0, 150000 and 299999
        // cover the first, middle and last byte.
        auto changed = bytes;
        static_cast<char*> (changed.getData())[offset] ^= 1;
        dir.file ("changed").replaceWithData (changed.getData(), changed.getSize());
        EXPECT_FALSE (PackageSignature::verifyFile (dir.file ("changed"), signature, publicKey)) << offset;
    }
    // Dropping the final byte must also fail, because the signature covers the whole length.
    dir.file ("shorter").replaceWithData (bytes.getData(), bytes.getSize() - 1);
    EXPECT_FALSE (PackageSignature::verifyFile (dir.file ("shorter"), signature, publicKey));
    // A file that was never written gives false rather than an error.
    EXPECT_FALSE (PackageSignature::verifyFile (dir.file ("missing"), signature, publicKey));
}

TEST (PackageSignature, TheBuildTrustsAKeyOf32Bytes)
{
    // The built-in key must be lowercase hex, because containsOnly rejects the letters A to F in
    // upper case.
    const auto key = PackageSignature::builtInPublicKey();
    EXPECT_EQ (key.length(), 64);
    EXPECT_TRUE (key.containsOnly ("0123456789abcdef"));
}
