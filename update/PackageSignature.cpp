/*
 * Checks and makes Ed25519 signatures with OpenSSL. verify decodes the hex public key and the
 * Base64 signature and rejects either when its byte count is wrong; it then runs a one-shot verify
 * over the bytes. verifyFile maps the file and passes that view to verify. signFile and
 * publicKeyOf load a PEM private key, accept only Ed25519 keys, and return a Base64 signature or a
 * hex raw public key.
 */
#include "update/PackageSignature.h"

#include "BuildVersion.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace
{
    // Ed25519 raw public keys are 32 bytes (64 hex digits) and signatures are 64 bytes.
    constexpr size_t keyBytes = 32, signatureBytes = 64;

    // These deleters let unique_ptr free the OpenSSL objects on every early return.
    struct PkeyDeleter { void operator() (EVP_PKEY* k) const { EVP_PKEY_free (k); } };
    struct MdCtxDeleter { void operator() (EVP_MD_CTX* c) const { EVP_MD_CTX_free (c); } };
    using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
    using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

    bool decodeHex (const juce::String& hex, juce::MemoryBlock& out)
    {
        const auto text = hex.trim().toLowerCase();
        // An odd length or any non-hex character rejects the whole string, so no partial key comes
        // out. Case and surrounding space are ignored.
        if (text.length() % 2 != 0 || ! text.containsOnly ("0123456789abcdef"))
            return false;
        out.reset();
        for (int i = 0; i < text.length(); i += 2)
        {
            const auto byte = (juce::uint8) text.substring (i, i + 2).getHexValue32();
            out.append (&byte, 1);
        }
        return true;
    }

    Pkey readPrivateKey (const juce::File& pem)
    {
        const auto text = pem.loadFileAsString().toStdString();
        std::unique_ptr<BIO, decltype (&BIO_free)> bio (BIO_new_mem_buf (text.data(), (int) text.size()), BIO_free);
        if (bio == nullptr)
            return {};
        Pkey key (PEM_read_bio_PrivateKey (bio.get(), nullptr, nullptr, nullptr));
        // A valid PEM key of any other algorithm is refused.
        if (key == nullptr || EVP_PKEY_get_id (key.get()) != EVP_PKEY_ED25519)
            return {};
        return key;
    }
}

juce::String PackageSignature::builtInPublicKey()
{
    return TONEHAVEN_CFG_UPDATE_PUBLIC_KEY;
}

bool PackageSignature::verify (const void* data, size_t size, const juce::String& signatureBase64, const juce::String& publicKeyHex)
{
    juce::MemoryBlock key, signature;
    if (! decodeHex (publicKeyHex, key) || key.getSize() != keyBytes)
        return false;
    juce::MemoryOutputStream decoded (signature, false);
    if (signatureBase64.trim().isEmpty() || ! juce::Base64::convertFromBase64 (decoded, signatureBase64.trim()))
        return false;
    // The size is checked only after the flush, so every decoded byte is in the block.
    decoded.flush();
    if (signature.getSize() != signatureBytes)
        return false;

    Pkey pkey (EVP_PKEY_new_raw_public_key (EVP_PKEY_ED25519, nullptr, static_cast<const unsigned char*> (key.getData()), keyBytes));
    MdCtx ctx (EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, hence the null digest argument to the init call.
    if (pkey == nullptr || ctx == nullptr || EVP_DigestVerifyInit (ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // With no data, the call gets a pointer to this byte and a length of 0, never a null pointer.
    static const unsigned char empty = 0;
    return EVP_DigestVerify (ctx.get(), static_cast<const unsigned char*> (signature.getData()), signatureBytes,
                             size > 0 ? static_cast<const unsigned char*> (data) : &empty, size) == 1;
}

bool PackageSignature::verifyFile (const juce::File& file, const juce::String& signatureBase64, const juce::String& publicKeyHex)
{
    if (! file.existsAsFile())
        return false;
    // An empty file is verified as zero bytes without mapping it.
    if (file.getSize() == 0)
        return verify (nullptr, 0, signatureBase64, publicKeyHex);
    juce::MemoryMappedFile mapped (file, juce::MemoryMappedFile::readOnly);
    // A mapping whose size differs from the file's size fails, rather than verifying only part of
    // the file.
    if (mapped.getData() == nullptr || (juce::int64) mapped.getSize() != file.getSize())
        return false;
    return verify (mapped.getData(), mapped.getSize(), signatureBase64, publicKeyHex);
}

juce::String PackageSignature::signFile (const juce::File& file, const juce::File& privateKeyPem)
{
    auto key = readPrivateKey (privateKeyPem);
    juce::MemoryBlock data;
    if (key == nullptr || ! file.loadFileAsData (data))
        return {};

    MdCtx ctx (EVP_MD_CTX_new());
    unsigned char signature[signatureBytes];
    size_t length = sizeof (signature);
    static const unsigned char empty = 0;
    if (ctx == nullptr || EVP_DigestSignInit (ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign (ctx.get(), signature, &length,
                           data.getSize() > 0 ? static_cast<const unsigned char*> (data.getData()) : &empty, data.getSize()) != 1)
        return {};
    return juce::Base64::toBase64 (signature, length);
}

juce::String PackageSignature::publicKeyOf (const juce::File& privateKeyPem)
{
    auto key = readPrivateKey (privateKeyPem);
    unsigned char raw[keyBytes];
    size_t length = sizeof (raw);
    if (key == nullptr || EVP_PKEY_get_raw_public_key (key.get(), raw, &length) != 1 || length != keyBytes)
        return {};
    // Hex with no separators (group size 0), the 64-digit form that verify accepts.
    return juce::String::toHexString (raw, (int) length, 0);
}
