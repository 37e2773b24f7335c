/*
 * Supplies the browser sign-in helpers: reading a JWT's expiry, testing whether a token is still
 * usable, and making the device code, the random verifier and its SHA-256 hash that go into the
 * login page address.
 */
#include "account/AuthTokenUtils.h"

#include "base/JsonText.h"
#include "service/ServiceEndpoints.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/random.h>

namespace AuthTokenUtils
{
    juce::int64 jwtExpiryMs (const juce::String& token)
    {
        auto parts = juce::StringArray::fromTokens (token, ".", "");
        if (parts.size() < 2)
            return 0;

        // Converts the base64url payload to standard base64 and pads it to a multiple of four: a
        // 10-character payload gains two "=".
        auto payload = parts[1].replaceCharacter ('-', '+').replaceCharacter ('_', '/');
        while (payload.length() % 4 != 0)
            payload << "=";

        juce::MemoryOutputStream decoded;
        if (! juce::Base64::convertFromBase64 (decoded, payload))
            return 0;

        auto claims = JsonText::parse (decoded.toString());
        if (claims.getDynamicObject() == nullptr || claims.isArray())
            return 0;
        // exp is in seconds and is returned in milliseconds, so 100 becomes 100000; a missing or
        // non-positive value yields 0.
        const auto exp = (juce::int64) claims.getProperty ("exp", 0);
        return exp >= 1 ? exp * 1000 : 0;
    }

    bool isUsableAt (juce::int64 expiryMs, juce::int64 nowMs, juce::int64 marginMs)
    {
        // An expiry of 0 means unknown and counts as usable. Otherwise, with expiry 10000, now
        // 5000 and margin 6000, 11000 is not below 10000, so the token is not usable.
        return expiryMs == 0 || nowMs + marginMs < expiryMs;
    }

    juce::String makeDeviceCode()
    {
        return juce::Uuid().toString().toLowerCase();
    }

    juce::String makeVerifier()
    {
        juce::uint8 bytes[32] {};
        size_t got = 0;
        // getrandom may return fewer bytes than asked or be interrupted; the loop keeps filling
        // and retries only on EINTR.
        while (got < sizeof (bytes))
        {
            const auto n = ::getrandom (bytes + got, sizeof (bytes) - got, 0);
            if (n > 0)
                got += (size_t) n;
            else if (errno != EINTR)
                break;
        }
        // A guessable verifier would let anybody collect the tokens: none rather than a weak one.
        if (got < sizeof (bytes))
            return {};
        // 32 random bytes give 64 lowercase hex characters with no separators.
        return juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toLowerCase();
    }

    juce::String sha256Hex (const juce::String& text)
    {
        return juce::SHA256 (text.toUTF8()).toHexString().toLowerCase();
    }

    juce::String loginPageUrl (const juce::String& siteOrigin, const juce::String& deviceCode, const juce::String& verifierHash)
    {
        // Both values are URL-escaped before being appended as query parameters.
        return ServiceEndpoints::join (siteOrigin, ServiceEndpoints::loginPagePath) + "?source=plugin"
               + "&device_code=" + juce::URL::addEscapeChars (deviceCode, true)
               + "&verifier_hash=" + juce::URL::addEscapeChars (verifierHash, true);
    }
}
