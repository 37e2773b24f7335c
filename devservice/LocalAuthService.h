#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

/** The local service's stand-in for the sign-in endpoints: the device sign-in of the plug-in
    (GET /api/auth/device, polled with the verifier), the sign-in page that completes a device
    code when a browser opens it (GET /login), and the authentication service's token refresh,
    user and profile endpoints with their answer shapes (POST /auth/v1/token, GET /auth/v1/user,
    GET /rest/v1/profiles), plus the user's avatar picture (GET /avatars/<id>.png).

    Everyone who opens the sign-in page is signed in as the one local user. Access tokens are
    JWTs with an "exp" claim; refresh tokens are used once (a refresh hands out a new pair). The
    access tokens it issued are also accepted by the chat and other API routes.

    Threading: every member may be called from any thread (one lock guards the state). */
class LocalAuthService
{
public:
    /** The public key the local service expects in the "apikey" header unless told otherwise.
        Public by nature: it only names the service, it grants nothing. */
    static constexpr const char* defaultPublicKey =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ0b25laGF2ZW4tZGV2c2VydmljZSIsInJlZiI6ImxvY2FsZGV2ZWxvcG1lbnQiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTc2NzIyNTYwMCwiZXhwIjoyMDgyNzU4NDAwfQ.K6qTljdxyrDx-0b5h73bI_rOxDRJl4T102EtCRj2C5I";

    struct Route
    {
        const char* method;
        const char* path;      ///< the script key of the route, and its pattern for the server
    };

    /** The routes to install; "/avatars/" takes the rest of the path. */
    static const std::vector<Route>& routes();

    struct Request
    {
        juce::String method, path;
        juce::StringPairArray query;     ///< decoded query parameters
        juce::StringPairArray headers;   ///< names compare without case
        std::string body;
        juce::String origin;             ///< "http://host:port" as the client reached us
    };

    struct Reply
    {
        int status = 200;
        juce::String contentType { "application/json" };
        std::string body;
    };

    struct User
    {
        juce::String id, email, displayName, avatarUrl;   ///< an empty avatar address: the service's own picture
    };

    struct Session
    {
        juce::String accessToken, refreshToken;
    };

    explicit LocalAuthService (juce::String publicKey = defaultPublicKey);

    Reply handle (const Request& request);

    /** True for an access token this service issued that has not expired or been revoked. */
    bool isAccessTokenValid (const juce::String& token) const;

    //==============================================================================
    /** Lifetime of new access tokens (3600 s unless changed). */
    void setAccessTokenLifetimeSeconds (int seconds);
    /** Every access token issued so far is refused from now on (as after a key rotation). */
    void revokeAccessTokens();
    /** Every refresh token issued so far is refused from now on. */
    void revokeRefreshTokens();
    /** A fresh session for the local user, as a completed sign-in would give. */
    Session issueSession();
    void setUser (const User& user);
    User getUser (const juce::String& origin) const;
    /** Device codes completed and waiting for their poll. */
    int getCompletedDeviceCodeCount() const;

private:
    struct DeviceCode
    {
        juce::String verifierHash;
        bool completed = false;
    };

    struct AccessToken
    {
        juce::int64 expirySeconds = 0;
        bool revoked = false;
    };

    bool hasPublicKey (const Request& r) const;
    juce::String bearerOf (const Request& r) const;
    Session issueSessionLocked();
    juce::var userObjectLocked (const juce::String& origin) const;

    Reply devicePoll (const Request& r);
    Reply loginPage (const Request& r);
    Reply tokenRefresh (const Request& r);
    Reply currentUser (const Request& r);
    Reply profiles (const Request& r);
    Reply avatar (const Request& r);

    mutable std::mutex lock;
    juce::String publicKey;
    User user;
    int lifetimeSeconds = 3600;
    std::map<juce::String, DeviceCode> deviceCodes;
    std::map<juce::String, AccessToken> accessTokens;
    std::map<juce::String, bool> refreshTokens;   // token -> still usable
    std::string avatarPng;
};
