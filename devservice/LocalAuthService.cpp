/*
 * Serves the sign-in endpoints from memory. In a device sign-in, the login page binds a device
 * code to a verifier hash, and the program then polls with the verifier to collect a session; the
 * service also handles refresh-token exchange, the current-user and profile lookups, and a
 * generated avatar picture. A session pairs an access token with a single-use refresh token. The
 * access token is a base64url JSON header and claims followed by a random tail, and both tokens
 * are held in maps that the revoke calls mark unusable rather than clear. One mutex guards the
 * device codes, token maps, user, lifetime and cached avatar, and methods ending in Locked expect
 * the caller to hold it.
 */
#include "devservice/LocalAuthService.h"

#include "base/JsonText.h"
#include "devservice/JsonBuild.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_graphics/juce_graphics.h>

#include <sys/random.h>

namespace
{
    // The default user's fixed id; it also names that user's avatar path.
    constexpr const char* defaultUserId = "5d0c7a3e-8f41-4b2a-9c6d-1e2f3a4b5c6d";

    juce::String base64Url (const void* data, size_t size)
    {
        // Base64url without padding: "+" and "/" become "-" and "_" and trailing "=" are dropped,
        // so tokens travel in URLs and headers without escaping.
        return juce::Base64::toBase64 (data, size).replaceCharacter ('+', '-').replaceCharacter ('/', '_').trimCharactersAtEnd ("=");
    }

    juce::String randomText (int bytes)
    {
        juce::MemoryBlock block ((size_t) bytes, true);
        // getrandom may return fewer bytes than asked for, so the loop runs until the block is
        // full; an interrupted call (EINTR) is retried, and any other failure ends the loop.
        for (size_t got = 0; got < block.getSize();)
        {
            const auto n = ::getrandom (static_cast<char*> (block.getData()) + got, block.getSize() - got, 0);
            if (n > 0)
                got += (size_t) n;
            else if (errno != EINTR)
                break;
        }
        // 32 random bytes come out as 43 characters and 24 bytes as 32.
        return base64Url (block.getData(), block.getSize());
    }

    LocalAuthService::Reply json (int status, const juce::var& value)
    {
        return { status, "application/json", JsonText::toString (value, true).toStdString() };
    }

    LocalAuthService::Reply html (int status, const juce::String& title, const juce::String& text)
    {
        // title and text are inserted as given, so callers escape anything that comes from the
        // user first, as loginPage does with the display name.
        juce::String page;
        page << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" << title << "</title></head>\n"
             << "<body style=\"font-family: sans-serif; text-align: center; margin-top: 4em\">\n<h1>" << title << "</h1>\n<p>"
             << text << "</p>\n</body></html>\n";
        return { status, "text/html; charset=utf-8", page.toStdString() };
    }

    bool isHex (const juce::String& s, int length)
    {
        // Accepts only lower-case hex of exactly that length, so an upper-case digest is refused.
        return s.length() == length && s.containsOnly ("0123456789abcdef");
    }

    juce::String escapeHtml (const juce::String& s)
    {
        // "&" is replaced first so the entities added by the later replacements are not escaped a
        // second time.
        return s.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
    }

    /** A round picture with a soft gradient: the local user's avatar. */
    std::string makeAvatarPng()
    {
        // 128 by 128 on a cleared image, so everything outside the circle stays transparent.
        juce::Image image (juce::Image::ARGB, 128, 128, true);
        {
            // The Graphics context is scoped so drawing is finished before the image is encoded.
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff7c5cff), 0.0f, 0.0f, juce::Colour (0xffff8a5c), 128.0f, 128.0f, false));
            g.fillEllipse (0.0f, 0.0f, 128.0f, 128.0f);
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.fillEllipse (44.0f, 26.0f, 40.0f, 40.0f);
            // This ellipse reaches past the bottom edge (74 + 64 = 138) and is clipped to the
            // image.
            g.fillEllipse (24.0f, 74.0f, 80.0f, 64.0f);
        }
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }
}

const std::vector<LocalAuthService::Route>& LocalAuthService::routes()
{
    // Method and path of each endpoint handled below; the avatar entry ends in "/" because
    // handle() matches it by prefix.
    static const std::vector<Route> all = {
        { "GET", "/api/auth/device" }, { "GET", "/login" },         { "POST", "/auth/v1/token" },
        { "GET", "/auth/v1/user" },    { "GET", "/rest/v1/profiles" }, { "GET", "/avatars/" },
    };
    return all;
}

// Starts with the default user and an empty avatar URL, so the URL is derived from each request's
// origin.
LocalAuthService::LocalAuthService (juce::String key)
    : publicKey (std::move (key)),
      user { defaultUserId, "mia@example.com", "Mia Hartmann", {} }
{
}

LocalAuthService::Reply LocalAuthService::handle (const Request& r)
{
    // Dispatch ignores the method; any path not listed here gets a JSON 404.
    if (r.path == "/api/auth/device")   return devicePoll (r);
    if (r.path == "/login")             return loginPage (r);
    if (r.path == "/auth/v1/token")     return tokenRefresh (r);
    if (r.path == "/auth/v1/user")      return currentUser (r);
    if (r.path == "/rest/v1/profiles")  return profiles (r);
    if (r.path.startsWith ("/avatars/")) return avatar (r);
    return json (404, JsonBuild::object ({ { "error", "not_found" } }));
}

//==============================================================================
bool LocalAuthService::hasPublicKey (const Request& r) const
{
    std::lock_guard<std::mutex> l (lock);
    // The apikey header must equal the configured key exactly.
    return r.headers.getValue ("apikey", {}) == publicKey;
}

juce::String LocalAuthService::bearerOf (const Request& r) const
{
    const auto header = r.headers.getValue ("Authorization", {}).trim();
    // The scheme word is matched without regard to case, so "bearer abc" yields "abc"; a bare
    // "Bearer" or another scheme yields an empty token.
    if (! header.upToFirstOccurrenceOf (" ", false, false).equalsIgnoreCase ("Bearer"))
        return {};
    return header.fromFirstOccurrenceOf (" ", false, false).trim();
}

bool LocalAuthService::isAccessTokenValid (const juce::String& token) const
{
    std::lock_guard<std::mutex> l (lock);
    auto it = accessTokens.find (token);
    // A token is valid only while it is listed, not revoked and strictly before its expiry second;
    // unknown tokens fail.
    return it != accessTokens.end() && ! it->second.revoked
           && juce::Time::currentTimeMillis() / 1000 < it->second.expirySeconds;
}

LocalAuthService::Session LocalAuthService::issueSessionLocked()
{
    const auto nowSeconds = juce::Time::currentTimeMillis() / 1000;
    // Issued at 1000 s with a 3600 s lifetime, a token stays valid until just before 4600 s.
    const auto expiry = nowSeconds + lifetimeSeconds;
    const auto header = JsonText::toString (JsonBuild::object ({ { "alg", "HS256" }, { "typ", "JWT" } }), true);
    const auto claims = JsonText::toString (JsonBuild::object ({ { "sub", user.id }, { "email", user.email }, { "role", "authenticated" },
                                                                 { "iat", nowSeconds }, { "exp", expiry },
                                                                 { "jti", juce::Uuid().toDashedString() } }), true);
    Session s;
    // Three dot-separated base64url parts shaped like a JWT, but the third is random bytes rather
    // than a signature; tokens are checked by map lookup, not by decoding.
    s.accessToken = base64Url (header.toRawUTF8(), header.getNumBytesAsUTF8()) + "."
                    + base64Url (claims.toRawUTF8(), claims.getNumBytesAsUTF8()) + "." + randomText (32);
    s.refreshToken = randomText (24);
    // Each issued token stays in the maps; revoking marks entries rather than removing them.
    accessTokens[s.accessToken] = { expiry, false };
    refreshTokens[s.refreshToken] = true;
    return s;
}

LocalAuthService::Session LocalAuthService::issueSession()
{
    // The public entry point takes the lock, because issueSessionLocked assumes it is already
    // held.
    std::lock_guard<std::mutex> l (lock);
    return issueSessionLocked();
}

juce::var LocalAuthService::userObjectLocked (const juce::String& origin) const
{
    // A stored avatar URL takes precedence; otherwise the avatar route on the requesting origin,
    // named by the user id.
    const auto avatarUrl = user.avatarUrl.isNotEmpty() ? user.avatarUrl : origin + "/avatars/" + user.id + ".png";
    auto meta = JsonBuild::object ({ { "display_name", user.displayName }, { "full_name", user.displayName }, { "avatar_url", avatarUrl } });
    return JsonBuild::object ({ { "id", user.id }, { "aud", "authenticated" }, { "role", "authenticated" }, { "email", user.email },
                                { "user_metadata", meta } });
}

//==============================================================================
LocalAuthService::Reply LocalAuthService::devicePoll (const Request& r)
{
    const auto code = r.query.getValue ("device_code", {});
    if (code.isEmpty())
        return json (400, JsonBuild::object ({ { "status", "error" }, { "error", "device_code is required" } }));

    const auto verifier = r.headers.getValue ("X-Device-Verifier", {});
    std::lock_guard<std::mutex> l (lock);
    // Looked up under the same lock loginPage takes, so a poll sees a code either unbound or bound
    // together with its hash.
    auto it = deviceCodes.find (code);
    // Until the sign-in page has been opened the service knows nothing of the code.
    if (it == deviceCodes.end() || ! it->second.completed)
        return json (200, JsonBuild::object ({ { "status", "pending" } }));

    // Only the program that started the sign-in holds the verifier whose hash the page was given.
    if (juce::SHA256 (verifier.toUTF8()).toHexString().toLowerCase() != it->second.verifierHash)
        return json (403, JsonBuild::object ({ { "status", "error" }, { "error", "The verifier does not match this sign-in" } }));

    // The code is erased before the session is issued, so each completed sign-in yields one
    // session and later polls with the same code read pending.
    deviceCodes.erase (it);
    auto session = issueSessionLocked();
    auto userObject = userObjectLocked (r.origin);
    return json (200, JsonBuild::object ({ { "status", "complete" }, { "access_token", session.accessToken },
                                           { "refresh_token", session.refreshToken }, { "user_id", user.id },
                                           { "email", user.email }, { "display_name", user.displayName },
                                           { "avatar_url", userObject["user_metadata"]["avatar_url"] } }));
}

LocalAuthService::Reply LocalAuthService::loginPage (const Request& r)
{
    const auto code = r.query.getValue ("device_code", {});
    const auto hash = r.query.getValue ("verifier_hash", {});
    // The code must be 32 lower-case hex characters and the hash 64 (a SHA-256 hex digest), and
    // source must be plugin.
    if (r.query.getValue ("source", {}) != "plugin" || ! isHex (code, 32) || ! isHex (hash, 64))
        return html (400, "Sign-in link not recognised", "Start the sign-in again from Tonehaven.");

    std::lock_guard<std::mutex> l (lock);
    auto it = deviceCodes.find (code);
    // A code belongs to the first page that named it; nobody can re-bind it to another verifier.
    if (it != deviceCodes.end() && it->second.verifierHash != hash)
        return html (409, "Sign-in link already used", "Start the sign-in again from Tonehaven.");
    // Reopening the page with the same hash rewrites the same entry and succeeds again.
    deviceCodes[code] = { hash, true };
    return html (200, "You're signed in", "Signed in as " + escapeHtml (user.displayName) + ". You can return to Tonehaven now.");
}

LocalAuthService::Reply LocalAuthService::tokenRefresh (const Request& r)
{
    if (! hasPublicKey (r))
        return json (401, JsonBuild::object ({ { "message", "Invalid API key" } }));
    // grant_type is read from the query string, the refresh token from the JSON body.
    if (r.query.getValue ("grant_type", {}) != "refresh_token")
        return json (400, JsonBuild::object ({ { "error", "unsupported_grant_type" }, { "error_description", "Unsupported grant type" } }));

    const auto body = JsonText::parse (juce::String::fromUTF8 (r.body.data(), (int) r.body.size()));
    const auto token = body["refresh_token"].toString();

    std::lock_guard<std::mutex> l (lock);
    auto it = refreshTokens.find (token);
    if (token.isEmpty() || it == refreshTokens.end() || ! it->second)
        return json (400, JsonBuild::object ({ { "error", "invalid_grant" },
                                               { "error_description", "Invalid Refresh Token: Refresh Token Not Found" } }));

    // Refresh tokens are single use: the presented one is marked spent before the new pair is
    // issued, so replaying it fails with invalid_grant.
    it->second = false;
    auto session = issueSessionLocked();
    // Reads back the expiry just stored for the new token, so expires_at matches what
    // isAccessTokenValid checks.
    const auto expiry = accessTokens[session.accessToken].expirySeconds;
    return json (200, JsonBuild::object ({ { "access_token", session.accessToken }, { "token_type", "bearer" },
                                           { "expires_in", lifetimeSeconds }, { "expires_at", expiry },
                                           { "refresh_token", session.refreshToken }, { "user", userObjectLocked (r.origin) } }));
}

LocalAuthService::Reply LocalAuthService::currentUser (const Request& r)
{
    if (! hasPublicKey (r))
        return json (401, JsonBuild::object ({ { "message", "Invalid API key" } }));
    // Needs both the public key and a live bearer token; the two failures answer with different
    // 401 bodies.
    if (! isAccessTokenValid (bearerOf (r)))
        return json (401, JsonBuild::object ({ { "code", 401 }, { "error_code", "bad_jwt" }, { "msg", "invalid JWT" } }));
    // The lock is taken only after the token check, which takes it on its own.
    std::lock_guard<std::mutex> l (lock);
    return json (200, userObjectLocked (r.origin));
}

LocalAuthService::Reply LocalAuthService::profiles (const Request& r)
{
    if (! hasPublicKey (r))
        return json (401, JsonBuild::object ({ { "message", "Invalid API key" } }));
    if (! isAccessTokenValid (bearerOf (r)))
        return json (401, JsonBuild::object ({ { "code", "PGRST301" }, { "message", "JWT expired" } }));

    const auto wanted = r.query.getValue ("id", {});
    std::lock_guard<std::mutex> l (lock);
    juce::Array<juce::var> rows;
    // Only a filter of the form id=eq.<user id> matches; anything else returns an empty array with
    // status 200.
    if (wanted == "eq." + user.id)
        rows.add (JsonBuild::object ({ { "id", user.id }, { "display_name", user.displayName },
                                       { "avatar_url", userObjectLocked (r.origin)["user_metadata"]["avatar_url"] } }));
    return json (200, juce::var (rows));
}

LocalAuthService::Reply LocalAuthService::avatar (const Request& r)
{
    std::lock_guard<std::mutex> l (lock);
    // Only the current user's picture exists; any other name, including an old id after setUser,
    // gets a 404.
    if (r.path != "/avatars/" + user.id + ".png")
        return json (404, JsonBuild::object ({ { "error", "not_found" } }));
    // Drawn on the first request and cached for every later one.
    if (avatarPng.empty())
        avatarPng = makeAvatarPng();
    return { 200, "image/png", avatarPng };
}

//==============================================================================
void LocalAuthService::setAccessTokenLifetimeSeconds (int seconds)
{
    std::lock_guard<std::mutex> l (lock);
    // Clamped to at least one second; it affects only tokens issued afterwards.
    lifetimeSeconds = juce::jmax (1, seconds);
}

void LocalAuthService::revokeAccessTokens()
{
    std::lock_guard<std::mutex> l (lock);
    // Marks every access token issued so far, so currentUser and profiles refuse them; sessions
    // issued later still work.
    for (auto& [token, info] : accessTokens)
        info.revoked = true;
}

void LocalAuthService::revokeRefreshTokens()
{
    std::lock_guard<std::mutex> l (lock);
    // Every refresh token issued so far becomes unusable, so tokenRefresh answers invalid_grant
    // until a new session is issued.
    for (auto& [token, usable] : refreshTokens)
        usable = false;
}

void LocalAuthService::setUser (const User& u)
{
    std::lock_guard<std::mutex> l (lock);
    // Replaces the whole user; tokens issued before the change stay valid.
    user = u;
}

LocalAuthService::User LocalAuthService::getUser (const juce::String& origin) const
{
    std::lock_guard<std::mutex> l (lock);
    auto u = user;
    // Fills in the derived avatar URL the same way userObjectLocked does, leaving the stored user
    // unchanged.
    if (u.avatarUrl.isEmpty())
        u.avatarUrl = origin + "/avatars/" + user.id + ".png";
    return u;
}

int LocalAuthService::getCompletedDeviceCodeCount() const
{
    std::lock_guard<std::mutex> l (lock);
    int n = 0;
    // Counts codes whose page was opened but not yet collected by a successful poll, since that
    // poll erases them.
    for (auto& [code, info] : deviceCodes)
        n += info.completed ? 1 : 0;
    return n;
}
