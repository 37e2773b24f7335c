#pragma once

#include <juce_core/juce_core.h>

/** Detached Ed25519 signatures of update packages. The service's version answer carries the
    signature of the package's bytes in Base64; a package is installed only when it verifies
    against the public key of this build (a build setting, 64 hex digits).

    Threading: stateless; any thread. */
class PackageSignature
{
public:
    /** The update key this build trusts. */
    static juce::String builtInPublicKey();

    /** True when signatureBase64 is a valid Ed25519 signature of the whole file under the
        public key (64 hex digits). The file is mapped, not read into memory. */
    static bool verifyFile (const juce::File& file, const juce::String& signatureBase64, const juce::String& publicKeyHex);

    /** The same for bytes in memory. */
    static bool verify (const void* data, size_t size, const juce::String& signatureBase64, const juce::String& publicKeyHex);

    /** Signs a file with the Ed25519 private key in a PEM file; empty on failure. Used by the
        local service and the tests; the program itself never signs. */
    static juce::String signFile (const juce::File& file, const juce::File& privateKeyPem);

    /** The raw public key (64 hex digits) of a PEM private key; empty on failure. */
    static juce::String publicKeyOf (const juce::File& privateKeyPem);
};
