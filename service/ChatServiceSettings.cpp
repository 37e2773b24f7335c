/*
 * Holds the chat client's credentials, transport tunables and service addresses, with every
 * changeable member guarded by stateLock and the addresses fixed at construction. Requests get
 * their bearer token from currentBearerToken, which tries the access-token provider, then the
 * stored user token, then the API key. chatHeaders builds the whole header block around that
 * token. Token providers are copied under the lock and called after it is released, so a provider
 * that blocks never stalls the setters or readers.
 */
#include "service/ChatServiceSettings.h"

#include "service/ClientVersionHooks.h"
#include "service/ServiceEndpoints.h"

// All three addresses are computed once here and never change, which is why their getters read
// them without taking the lock.
ChatServiceSettings::ChatServiceSettings()
    : chatEndpoint (ServiceEndpoints::join (ServiceEndpoints::webOrigin(), ServiceEndpoints::chatPath)),
      uploadUrlEndpoint (ServiceEndpoints::join (ServiceEndpoints::webOrigin(), ServiceEndpoints::uploadUrlPath)),
      serviceOrigin (ServiceEndpoints::webOrigin().trimCharactersAtEnd ("/"))
{
}

void ChatServiceSettings::setApiKey (const juce::String& key)
{
    std::lock_guard<std::mutex> l (stateLock);
    apiKey = key;
}

juce::String ChatServiceSettings::getApiKey() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return apiKey;
}

void ChatServiceSettings::setUserAccessToken (const juce::String& token)
{
    std::lock_guard<std::mutex> l (stateLock);
    userAccessToken = token;
}

juce::String ChatServiceSettings::getUserAccessToken() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return userAccessToken;
}

// A provider alone gives false here, even when it could produce a token, so the streamer refuses
// to start until a token or key is stored.
bool ChatServiceSettings::hasStoredCredentials() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return userAccessToken.isNotEmpty() || apiKey.isNotEmpty();
}

void ChatServiceSettings::setAccessTokenProvider (TokenProvider provider)
{
    std::lock_guard<std::mutex> l (stateLock);
    accessTokenProvider = std::move (provider);
}

void ChatServiceSettings::setForcedRefreshTokenProvider (TokenProvider provider)
{
    std::lock_guard<std::mutex> l (stateLock);
    forcedRefreshTokenProvider = std::move (provider);
}

juce::String ChatServiceSettings::currentBearerToken() const
{
    TokenProvider provider;
    {
        std::lock_guard<std::mutex> l (stateLock);
        provider = accessTokenProvider;
    }

    // The provider may block while the session refreshes, so it is called outside the lock.
    juce::String token = provider ? provider() : juce::String();

    // The lock is taken again for the fallbacks. For example, with no provider, an empty user
    // token, a stored key and a loopback origin, the key is sent; the same state with a remote
    // origin yields an empty token.
    std::lock_guard<std::mutex> l (stateLock);
    if (token.isEmpty())
        token = userAccessToken;
    // The development key stays on this computer.
    if (token.isEmpty() && ServiceEndpoints::isLoopbackAddress (serviceOrigin))
        token = apiKey;
    return token;
}

juce::String ChatServiceSettings::askForcedRefreshToken() const
{
    TokenProvider provider;
    {
        std::lock_guard<std::mutex> l (stateLock);
        provider = forcedRefreshTokenProvider;
    }
    return provider != nullptr ? provider() : juce::String();
}

juce::String ChatServiceSettings::chatHeaders (const juce::String& extraHeaders, bool streaming) const
{
    auto token = currentBearerToken();
    auto version = ClientVersionHooks::reportedVersion();

    juce::String h;
    h << "Content-Type: application/json\r\n"
      << "Authorization: Bearer " << token << "\r\n"
      << "User-Agent: Tonehaven/" << version << "\r\n"
      << "X-Plugin-Version: " << version << "\r\n"
      << "X-Plugin-OS: " << ServiceEndpoints::platformTag() << "\r\n";

    // extraHeaders is appended as it is, so each of its lines must already end in CR LF, or the
    // Accept line would run onto its last line.
    if (extraHeaders.isNotEmpty())
        h << extraHeaders;

    if (streaming)
        h << "Accept: text/event-stream\r\n";

    return h;
}

ChatServiceSettings::Transport ChatServiceSettings::readTransport() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return transport;
}

void ChatServiceSettings::setRetryPolicy (int maxRetries, int retryBaseDelayMs)
{
    std::lock_guard<std::mutex> l (stateLock);
    // Negative values become zero; no upper bound is applied.
    transport.maxRetries = juce::jmax (0, maxRetries);
    transport.retryBaseDelayMs = juce::jmax (0, retryBaseDelayMs);
}

void ChatServiceSettings::setConnectionTimeoutMs (int timeoutMs)
{
    std::lock_guard<std::mutex> l (stateLock);
    transport.connectionTimeoutMs = juce::jmax (0, timeoutMs);
}

void ChatServiceSettings::setStreamReadChunkBytes (int bytes)
{
    std::lock_guard<std::mutex> l (stateLock);
    // At least one byte, because the stream reader allocates and reads chunks of exactly this
    // size.
    transport.streamReadChunkBytes = juce::jmax (1, bytes);
}
