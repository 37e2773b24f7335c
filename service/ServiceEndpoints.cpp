#include "service/ServiceEndpoints.h"

#include "ServiceSettings.h"

#include <mutex>

namespace ServiceEndpoints
{
namespace
{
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

juce::String join (const juce::String& origin, const juce::String& path)
{
    auto base = origin.trimCharactersAtEnd ("/");
    if (path.isEmpty())
        return base;
    return base + (path.startsWithChar ('/') ? path : "/" + path);
}
}
