/*
 * Supplies the service addresses in effect and the rules for accepting them. A process-wide
 * override, guarded by a mutex, replaces the compiled-in settings when present, and every accessor
 * reads a copy through current(). isSecureAddress and isLoopbackAddress decide whether an address
 * may carry tokens, and join builds endpoint URLs.
 */
#include "service/ServiceEndpoints.h"

#include "ServiceSettings.h"

#include <mutex>

namespace ServiceEndpoints
{
namespace
{
    // Function-local statics are constructed on first use, so the lock and slot are ready even
    // when called during other static initialisation.
    std::mutex& overrideLock()
    {
        static std::mutex m;
        return m;
    }

    std::unique_ptr<Settings>& overrideSlot()
    {
        static std::unique_ptr<Settings> s;
        return s;
    }
}

Settings builtIn()
{
    return { TONEHAVEN_CFG_WEB_ORIGIN, TONEHAVEN_CFG_SITE_ORIGIN, TONEHAVEN_CFG_AUTH_BASE_URL,
             TONEHAVEN_CFG_AUTH_PUBLIC_KEY, TONEHAVEN_CFG_PLATFORM_TAG };
}

const char* builtInPlatformTagUtf8() noexcept
{
    return TONEHAVEN_CFG_PLATFORM_TAG;
}

Settings current()
{
    std::lock_guard<std::mutex> l (overrideLock());
    // A copy is returned, so a caller keeps its values even if the override is replaced or cleared
    // later.
    if (auto& o = overrideSlot())
        return *o;
    return builtIn();
}

void setOverrides (const Settings& settings)
{
    std::lock_guard<std::mutex> l (overrideLock());
    overrideSlot() = std::make_unique<Settings> (settings);
}

void clearOverrides()
{
    std::lock_guard<std::mutex> l (overrideLock());
    overrideSlot().reset();
}

juce::String webOrigin()      { return current().webOrigin; }
juce::String siteOrigin()     { return current().siteOrigin; }
juce::String authBaseUrl()    { return current().authBaseUrl; }
juce::String authPublicKey()  { return current().authPublicKey; }
juce::String platformTag()    { return current().platformTag; }

bool isAuthConfigured()       { return authPublicKey().trim().isNotEmpty(); }

bool isSecureAddress (const juce::String& url)
{
    const auto address = url.trim();
    if (address.startsWithIgnoreCase ("https://"))
        return address.length() > 8;
    return isLoopbackAddress (address);
}

bool isLoopbackAddress (const juce::String& url)
{
    const auto address = url.trim();
    const int schemeLength = address.startsWithIgnoreCase ("https://") ? 8 : address.startsWithIgnoreCase ("http://") ? 7 : 0;
    if (schemeLength == 0)
        return false;

    // The host ends at the first of "/", "?" or "#"; user information before an "@" is not it.
    auto authority = address.substring (schemeLength);
    for (auto end : { '/', '?', '#' })
        authority = authority.upToFirstOccurrenceOf (juce::String::charToString (end), false, false);
    if (authority.containsChar ('@') || authority.containsChar ('\\'))
        return false;

    juce::String host;
    if (authority.startsWithChar ('['))
    {
        if (! authority.containsChar (']'))
            return false;
        // The IPv6 host keeps its brackets, so only the exact text "[::1]" qualifies, and any port
        // after the bracket must be all digits.
        host = authority.upToFirstOccurrenceOf ("]", true, false);
        const auto rest = authority.fromFirstOccurrenceOf ("]", false, false);
        if (rest.isNotEmpty() && ! (rest.startsWithChar (':') && rest.substring (1).containsOnly ("0123456789")))
            return false;
        return host == "[::1]";
    }

    // The host is lowercased, so "LOCALHOST" matches; a port, if present, must be digits only.
    host = authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    const auto port = authority.fromFirstOccurrenceOf (":", false, false);
    if (authority.containsChar (':') && ! port.containsOnly ("0123456789"))
        return false;
    if (host == "localhost")
        return true;

    // A dotted IPv4 address in 127.0.0.0/8, four decimal parts of at most 255.
    auto parts = juce::StringArray::fromTokens (host, ".", "");
    // "127.1" has two parts and is rejected.
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (auto& p : parts)
        if (p.isEmpty() || p.length() > 3 || ! p.containsOnly ("0123456789") || p.getIntValue() > 255)
            return false;
    return true;
}

juce::String insecureAddressError (const juce::String& url)
{
    return "Refusing to contact " + url.trim() + ": service addresses must use https:// (plain http:// only to this computer)";
}

juce::String join (const juce::String& origin, const juce::String& path)
{
    auto base = origin.trimCharactersAtEnd ("/");
    if (path.isEmpty())
        return base;
    return base + (path.startsWithChar ('/') ? path : "/" + path);
}
}
