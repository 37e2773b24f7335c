#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

/** What every request of the chat client reads: the credentials, the transport tunables and the
    service's addresses.

    Threading: any thread. Everything that can change lives under one lock; the token providers
    are copied out and called outside it, since they may block while a session refreshes. */
class ChatServiceSettings
{
public:
    using TokenProvider = std::function<juce::String()>;

    struct Transport
    {
        int maxRetries = 3;
        int retryBaseDelayMs = 500;
        int connectionTimeoutMs = 30000;
        int streamReadChunkBytes = 2048;
    };

    ChatServiceSettings();

    void setApiKey (const juce::String& key);
    juce::String getApiKey() const;
    void setUserAccessToken (const juce::String& token);
    juce::String getUserAccessToken() const;

    /** True when a user token or an API key is stored (a provider alone does not count). */
    bool hasStoredCredentials() const;

    void setAccessTokenProvider (TokenProvider provider);
    void setForcedRefreshTokenProvider (TokenProvider provider);

    /** The bearer token to send: provider, else stored user token, else API key (the key only
        for a service on this computer). */
    juce::String currentBearerToken() const;

    /** The forced-refresh provider's answer; "" when there is none. */
    juce::String askForcedRefreshToken() const;

    /** The header block of a chat request, lines ending in CR LF. */
    juce::String chatHeaders (const juce::String& extraHeaders, bool streaming) const;

    Transport readTransport() const;
    void setRetryPolicy (int maxRetries, int retryBaseDelayMs);
    void setConnectionTimeoutMs (int timeoutMs);
    void setStreamReadChunkBytes (int bytes);

    const juce::String& getChatEndpoint() const noexcept      { return chatEndpoint; }
    const juce::String& getUploadUrlEndpoint() const noexcept { return uploadUrlEndpoint; }
    const juce::String& getServiceOrigin() const noexcept     { return serviceOrigin; }

private:
    mutable std::mutex stateLock;
    juce::String apiKey;
    juce::String userAccessToken;
    TokenProvider accessTokenProvider;
    TokenProvider forcedRefreshTokenProvider;
    Transport transport;

    const juce::String chatEndpoint;
    const juce::String uploadUrlEndpoint;
    const juce::String serviceOrigin;

    JUCE_DECLARE_NON_COPYABLE (ChatServiceSettings)
};
