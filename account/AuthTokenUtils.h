#pragma once

#include <juce_core/juce_core.h>

/** Small stateless pieces of the sign-in: token expiry, the device code and its verifier, and
    the sign-in page's address. Any thread. */
namespace AuthTokenUtils
{
    /** The "exp" claim of a JWT in ms since 1970, or 0 when it cannot be read (an unknown
        expiry, which every caller treats as still valid). */
    juce::int64 jwtExpiryMs (const juce::String& token);

    /** True when a token with this expiry is still good at nowMs plus marginMs. */
    bool isUsableAt (juce::int64 expiryMs, juce::int64 nowMs, juce::int64 marginMs);

    /** A random UUID as 32 lower-case hexadecimal digits. */
    juce::String makeDeviceCode();

    /** 32 bytes from the kernel's cryptographic random source as 64 lower-case hexadecimal digits; empty when that source fails. */
    juce::String makeVerifier();

    /** SHA-256 of text's UTF-8 bytes as 64 lower-case hexadecimal digits. */
    juce::String sha256Hex (const juce::String& text);

    /** The sign-in page on siteOrigin for a device code and its verifier hash. */
    juce::String loginPageUrl (const juce::String& siteOrigin, const juce::String& deviceCode, const juce::String& verifierHash);
}
