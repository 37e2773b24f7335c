// The session's token work: the saved session, validation, refresh, the user's profile, and the
// background jobs of start-up, recovery and sibling reloads. Runs on worker threads.
#include "account/LicenseManager.h"

#include "account/AuthRequests.h"
#include "account/AuthSessionFiles.h"
#include "account/AuthTokenUtils.h"
#include "account/ColdStartValidationCoordinator.h"
#include "account/CrossProcessRefreshLock.h"
#include "account/LicenseManagerShared.h"
#include "base/JsonText.h"
#include "service/ServiceEndpoints.h"

namespace
{
    constexpr int authTimeoutMs = 10000;
    constexpr juce::int64 startupMarginMs = 300000;
    constexpr juce::int64 recoveryMarginMs = 60000;

    bool isObject (const juce::var& v)
    {
        return v.getDynamicObject() != nullptr && ! v.isArray();
    }

    // resultSignedOut: the service answered, but a sign-out came first and the answer was dropped.
    enum { resultOk = 0, resultRejected = 1, resultUnknown = 2, resultSignedOut = 3 };
}

juce::String LicenseManager::authHeaders (bool withToken) const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    juce::String h;
    h << "apikey: " << authPublicKey << "\r\n";
    if (withToken)
        h << "Authorization: Bearer " << accessToken << "\r\n";
    return h;
}

//==============================================================================
bool LicenseManager::loadCachedAuth (CachedAuthLoad* load)
{
    // An injected session lives only in memory: the files are neither read nor written, and only
    // the held access token counts.
    if (injectedSession.load())
    {
        const bool held = getAccessToken().isNotEmpty();
        if (load != nullptr)
            *load = { held, false, false };
        return held;
    }

    // The files are read before the session mutex is taken. The injected flag is checked again
    // under the mutex because an injection may have happened in between.
    const auto loaded = AuthSessionFiles::load (now());

    std::lock_guard<std::mutex> l (sessionMutex);
    if (injectedSession.load())
    {
        if (load != nullptr)
            *load = { accessToken.isNotEmpty(), false, false };
        return accessToken.isNotEmpty();
    }
    // A file being rewritten by another process must not wipe a token this instance holds.
    if (! (loaded.accessUnreadable && accessToken.isNotEmpty()))
        accessToken = loaded.accessToken;
    if (! (loaded.refreshUnreadable && refreshToken.isNotEmpty()))
        refreshToken = loaded.refreshToken;
    // Unlike the tokens, the profile fields are replaced from the files without condition, so a
    // missing metadata file empties them.
    userEmail = loaded.profile.email;
    userDisplayName = loaded.profile.displayName;
    userAvatarUrl = loaded.profile.avatarUrl;
    userId = loaded.profile.userId;

    // Either token counts as a saved session, because a lone refresh token can still obtain a new
    // access token.
    const bool found = accessToken.isNotEmpty() || refreshToken.isNotEmpty();
    if (load != nullptr)
        *load = { found, loaded.accessUnreadable, loaded.refreshUnreadable };
    return found;
}

void LicenseManager::saveCachedAuth()
{
    if (injectedSession.load())
        return;
    // Both tokens are copied under the mutex and written without it. The profile is then saved,
    // and that save tells the sibling instances to reload.
    juce::String access, refresh;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        access = accessToken;
        refresh = refreshToken;
    }
    AuthSessionFiles::saveTokens (access, refresh);
    saveAuthMetadata();
}

void LicenseManager::saveAuthMetadata()
{
    AuthSessionFiles::Profile profile;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        profile = { userEmail, userDisplayName, userAvatarUrl, userId };
    }
    AuthSessionFiles::saveMetadata (profile);
    // Every metadata save ends here, and so does every token save. The other instances of the
    // process are then told to reload from disk.
    broadcastAuthRefreshToSiblings();
}

void LicenseManager::clearCachedAuth()
{
    AuthSessionFiles::clear();
    // A sibling whose reload then finds nothing is signed out in memory if it was signed in.
    broadcastAuthRefreshToSiblings();
}

void LicenseManager::clearSessionInMemory()
{
    std::lock_guard<std::mutex> l (sessionMutex);
    accessToken.clear();
    refreshToken.clear();
    userEmail.clear();
    userDisplayName.clear();
    userId.clear();
}

void LicenseManager::signOutAfterRejection (std::uint64_t signOutsSeen)
{
    // Disk and memory are cleared only if no sign-out has been counted since signOutsSeen.
    // Otherwise that sign-out already cleared them, and the state is left as it is.
    if (LicenseManagerShared::commitUnlessSignedOutSince (signOutsSeen, [this] { clearCachedAuth(); clearSessionInMemory(); }))
        setAuthState (AuthState::SignedOut);
}

//==============================================================================
void LicenseManager::readUserObject (const juce::var& user)
{
    // Input that is not an object changes nothing, for example a refresh answer without a user
    // field.
    if (! isObject (user))
        return;
    std::lock_guard<std::mutex> l (sessionMutex);
    // Only the fields that are present are taken. The name prefers display_name and falls back to
    // full_name, and an empty name or avatar never overwrites the one held.
    if (user.hasProperty ("id"))
        userId = user["id"].toString();
    if (user.hasProperty ("email"))
        userEmail = user["email"].toString();
    const auto meta = user["user_metadata"];
    if (isObject (meta))
    {
        auto name = meta["display_name"].toString();
        if (name.isEmpty())
            name = meta["full_name"].toString();
        if (name.isNotEmpty())
            userDisplayName = name;
        if (const auto avatar = meta["avatar_url"].toString(); avatar.isNotEmpty())
            userAvatarUrl = avatar;
    }
}

int LicenseManager::validateToken (const juce::String& token)
{
    // An empty token is not sent. It yields unknown rather than rejected, so it cannot cause a
    // sign-out by itself.
    if (token.isEmpty())
        return resultUnknown;

    juce::String base, key;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        base = authBaseUrl;
        key = authPublicKey;
    }
    // The headers are built here rather than through authHeaders because the token checked may
    // differ from the one held.
    const auto headers = "apikey: " + key + "\r\nAuthorization: Bearer " + token + "\r\n";
    auto response = requests->send ("GET", ServiceEndpoints::join (base, ServiceEndpoints::userPath), headers, {}, authTimeoutMs);
    // Only 401 and 403 reject. Any other failure, including a timeout, is unknown, and callers
    // keep the session on unknown.
    if (response.status == 401 || response.status == 403)
        return resultRejected;
    if (response.status == 200 && isObject (response.json))
    {
        readUserObject (response.json);
        return resultOk;
    }
    return resultUnknown;
}

int LicenseManager::refreshAccessToken (std::uint64_t signOutsSeen)
{
    juce::String base, refresh;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        base = authBaseUrl;
        refresh = refreshToken;
    }
    // The body carries the refresh token as JSON, sent with the apikey header only and no bearer
    // line.
    const auto body = JsonText::toString (JsonText::object ({ { "refresh_token", refresh } }), true);
    auto response = requests->send ("POST", ServiceEndpoints::join (base, ServiceEndpoints::tokenRefreshPath),
                                    authHeaders (false) + "Content-Type: application/json\r\n", body, authTimeoutMs);
    const auto& json = response.json;

    // A rejection needs the service to blame the refresh token itself. For example, a 400 with
    // error invalid_grant is rejected, but a 401 with an unrelated description is unknown. An
    // error body that is not an object falls through to unknown.
    if ((response.status == 400 || response.status == 401 || response.status == 403) && isObject (json))
    {
        const auto error = json["error"].toString();
        const auto description = json["error_description"].toString().toLowerCase();
        const bool rejected = error == "invalid_grant" || error == "refresh_token_not_found"
                              || description.contains ("refresh token") || description.contains ("invalid grant");
        return rejected ? resultRejected : resultUnknown;
    }

    if (response.status != 200 || ! isObject (json))
        return resultUnknown;

    bool gotToken = false;
    // The new tokens are set and saved under the commit mutex, and only if no sign-out has come
    // since signOutsSeen. A reply without refresh_token keeps the old refresh token. A reply
    // without access_token empties the held access token, is not saved, and is reported as
    // unknown.
    const bool applied = LicenseManagerShared::commitUnlessSignedOutSince (signOutsSeen, [&]
    {
        {
            std::lock_guard<std::mutex> l (sessionMutex);
            accessToken = json["access_token"].toString();
            if (json.hasProperty ("refresh_token"))
                refreshToken = json["refresh_token"].toString();
            gotToken = accessToken.isNotEmpty();
        }
        readUserObject (json["user"]);
        if (gotToken)
            saveCachedAuth();
    });
    if (! applied)
        return resultSignedOut;
    return gotToken ? resultOk : resultUnknown;
}

juce::String LicenseManager::getValidAccessToken (int minValiditySeconds, bool force)
{
    // Once the alive flag is cleared, nothing is handed out.
    if (! alive->load())
        return {};

    juce::String seenAccess, seenRefresh;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        seenAccess = accessToken;
        seenRefresh = refreshToken;
    }
    if (seenAccess.isEmpty() && seenRefresh.isEmpty())
        return {};

    // For example, minValiditySeconds of 300 gives a 300000 ms margin: a token that expires within
    // five minutes needs a refresh.
    const auto marginMs = (juce::int64) minValiditySeconds * 1000;
    // Fast path with no shared lock: a token usable beyond the margin is returned as it is, unless
    // force is set.
    if (! force && seenAccess.isNotEmpty() && AuthTokenUtils::isUsableAt (AuthTokenUtils::jwtExpiryMs (seenAccess), now(), marginMs))
    {
        leaveStaleSessionRetry();
        return seenAccess;
    }

    // Slow path. The in-process token mutex is taken first and the inter-process lock second. The
    // sign-out count is noted before the files are reloaded, so a sign-out after the reload stops
    // the refresh from saving.
    std::lock_guard<std::recursive_mutex> tokens (LicenseManagerShared::tokenMutex());
    CrossProcessRefreshLock crossProcess;
    const auto signOutsSeen = LicenseManagerShared::signOutGeneration();
    CachedAuthLoad load;
    loadCachedAuth (&load);

    juce::String access, refresh;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        access = accessToken;
        refresh = refreshToken;
    }
    // Another instance or process may have refreshed while this one waited for the locks.
    const bool needed = access.isEmpty() || (force && access == seenAccess)
                        || ! AuthTokenUtils::isUsableAt (AuthTokenUtils::jwtExpiryMs (access), now(), marginMs);
    if (! needed)
    {
        leaveStaleSessionRetry();
        return access;
    }
    if (refresh.isEmpty())
        return {};
    // If the saved refresh token could not be read from disk, the one in memory is not sent. The
    // session enters stale-retry mode and nothing is returned.
    if (load.refreshUnreadable)
    {
        enterStaleSessionRetry();
        return {};
    }

    // Only a definite rejection signs out. A network or service failure keeps the tokens and
    // enters stale-retry mode.
    switch (refreshAccessToken (signOutsSeen))
    {
        case resultOk:
            leaveStaleSessionRetry();
            // The token is read again, because the refresh stored the new one in memory.
            return getAccessToken();
        case resultRejected:
            signOutAfterRejection (signOutsSeen);
            return {};
        case resultSignedOut:
            return {};
        default:
            enterStaleSessionRetry();
            return {};
    }
}

//==============================================================================
void LicenseManager::performInitialisationOnBackgroundThread (std::uint64_t generation)
{
    // The count is noted before anything is read, so a sign-out during start-up blocks every later
    // commit of this run.
    const auto signOutsSeen = LicenseManagerShared::signOutGeneration();
    // A newer initialisation supersedes this one, and an injected session needs no start-up work.
    if (injectedSession.load() || isSuperseded (generation))
        return;
    {
        // A refresh saves while it holds the token mutex: a load that read the files before
        // that save must not put the replaced tokens back into memory after it.
        std::lock_guard<std::recursive_mutex> tokens (LicenseManagerShared::tokenMutex());
        loadCachedAuth();
    }
    juce::String access, refresh;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        access = accessToken;
        refresh = refreshToken;
    }
    if (access.isEmpty() && refresh.isEmpty())
    {
        setAuthStateUnlessSuperseded (generation, AuthState::SignedOut);
        return;
    }

    // An access token still good for five more minutes is checked with the service instead of
    // refreshed. The coordinator receives the clock and the check, and its result uses the same
    // codes as validateToken.
    if (access.isNotEmpty() && AuthTokenUtils::isUsableAt (AuthTokenUtils::jwtExpiryMs (access), now(), startupMarginMs))
    {
        const int result = ColdStartValidationCoordinator::getInstance().validate (
            access, [this] { return now(); }, [this] (const juce::String& t) { return validateToken (t); });
        if (result == resultOk)
        {
            leaveStaleSessionRetry();
            fetchProfile();
            return;
        }
        // Unknown keeps the session in stale-retry mode, so an unreachable service at start-up
        // does not sign out.
        if (result == resultUnknown)
        {
            enterStaleSessionRetry();
            fetchProfile();
            return;
        }
        // A rejected token with no refresh token to fall back on means sign-out. With a refresh
        // token, control falls through to a refresh.
        if (refresh.isEmpty())
        {
            if (! isSuperseded (generation))
                signOutAfterRejection (signOutsSeen);
            return;
        }
    }

    // This point is reached with no usable access token, or with a rejected one. Without a refresh
    // token, the state becomes signed out.
    if (refresh.isEmpty())
    {
        setAuthStateUnlessSuperseded (generation, AuthState::SignedOut);
        return;
    }

    {
        // This repeats the locking and reload of getValidAccessToken's slow path. If another
        // instance or process has already replaced the access token with one good for five
        // minutes, no refresh is done.
        std::lock_guard<std::recursive_mutex> tokens (LicenseManagerShared::tokenMutex());
        CrossProcessRefreshLock crossProcess;
        CachedAuthLoad load;
        loadCachedAuth (&load);
        const auto current = getAccessToken();
        if (current.isNotEmpty() && current != access
            && AuthTokenUtils::isUsableAt (AuthTokenUtils::jwtExpiryMs (current), now(), startupMarginMs))
        {
            leaveStaleSessionRetry();
            return;
        }
        if (load.refreshUnreadable)
        {
            enterStaleSessionRetry();
            return;
        }
        switch (refreshAccessToken (signOutsSeen))
        {
            case resultOk:
                // Saved already: the refresh token it replaced is used up at the service.
                leaveStaleSessionRetry();
                setAuthStateUnlessSuperseded (generation, AuthState::SignedIn);
                break;
            case resultRejected:
                if (! isSuperseded (generation))
                    signOutAfterRejection (signOutsSeen);
                return;
            case resultSignedOut:
                return;
            default:
                enterStaleSessionRetry();
                break;
        }
    }
    // Reached after a successful or unknown refresh. fetchProfile itself does nothing without an
    // access token and a user id.
    fetchProfile();
}

void LicenseManager::performSessionRecoveryOnBackgroundThread()
{
    // The token mutex is held throughout. The nested getValidAccessToken takes it again, which is
    // why it is recursive.
    std::lock_guard<std::recursive_mutex> tokens (LicenseManagerShared::tokenMutex());
    const auto signOutsSeen = LicenseManagerShared::signOutGeneration();
    const auto s = getState();
    // There is nothing to recover while a browser sign-in is in progress.
    if (s == AuthState::WaitingForBrowser)
        return;

    juce::String access, refresh;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        access = accessToken;
        refresh = refreshToken;
    }

    if (s == AuthState::SignedIn && (access.isNotEmpty() || refresh.isNotEmpty()))
    {
        const auto expiry = AuthTokenUtils::jwtExpiryMs (access);
        // An expiry of 0 never counts as about to expire. For example, an expiry 50000 ms ahead is
        // inside the 60000 ms margin and triggers a refresh.
        const bool aboutToExpire = access.isEmpty() || (expiry != 0 && expiry - now() <= recoveryMarginMs);
        if (! aboutToExpire)
            return;
        if (getValidAccessToken (60, false).isNotEmpty())
        {
            // This shortens the throttle of the next refreshAuthProfile call from 20 s to 3 s.
            immediateProfileRefresh.store (true);
            refreshAuthProfile();
            fetchProfile();
        }
        return;
    }

    // Files read just before a sign-out removed them must not bring the session back.
    bool found = false;
    // The reload and the state change run under the commit mutex, and only if no sign-out has
    // happened since signOutsSeen. Otherwise found stays false and no profile work follows.
    LicenseManagerShared::commitUnlessSignedOutSince (signOutsSeen, [&]
    {
        found = loadCachedAuth();
        if (found && getState() != AuthState::SignedIn)
            setAuthState (AuthState::SignedIn);
    });
    if (found)
    {
        refreshAuthProfile();
        fetchProfile();
    }
}

void LicenseManager::queueTokenRefresh()
{
    queue ("token refresh", [this]
    {
        // The flag is read before the refresh, which may leave stale mode, so the profile is
        // refreshed only when the session recovers from stale mode.
        const bool wasStale = staleSessionMode.load();
        const auto interval = refreshIntervalMs.load();
        // The token must stay valid one minute past the next tick. For example, an interval of
        // 600000 ms asks for 660 s, and any interval up to 240000 ms asks for 300 s.
        const int minValidity = interval <= 240000 ? 300 : interval / 1000 + 60;
        if (getValidAccessToken (minValidity, false).isNotEmpty() && wasStale)
        {
            immediateProfileRefresh.store (true);
            refreshAuthProfile();
            fetchProfile();
        }
    });
}

void LicenseManager::queueProfileRefresh()
{
    queue ("profile refresh", [this]
    {
        refreshAuthProfile();
        fetchProfile();
    });
}

//==============================================================================
bool LicenseManager::refreshAuthProfile()
{
    const auto signOutsSeen = LicenseManagerShared::signOutGeneration();
    juce::String base;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        if (accessToken.isEmpty())
            return false;
        base = authBaseUrl;
    }

    const auto started = now();
    // For example, with last at 100000 and started at 110000, a normal call is dropped and an
    // immediate one proceeds. The time is stored before the request, so failed requests also count
    // toward the throttle.
    const auto throttle = immediateProfileRefresh.exchange (false) ? 3000 : 20000;
    if (const auto last = lastProfileRefreshMs.load(); last != 0 && started - last < throttle)
        return false;
    lastProfileRefreshMs.store (started);

    // The timestamp parameter and the no-cache headers ask caches not to answer with an older user
    // record.
    const auto url = ServiceEndpoints::join (base, ServiceEndpoints::userPath) + "?_t=" + juce::String (started);
    auto response = requests->send ("GET", url, authHeaders (true) + "Cache-Control: no-cache, no-store, max-age=0\r\nPragma: no-cache\r\n",
                                    {}, authTimeoutMs);
    if (response.status != 200 || ! isObject (response.json))
        return false;

    const auto meta = response.json["user_metadata"];
    if (! isObject (meta))
        return false;
    auto name = meta["display_name"].toString();
    if (name.isEmpty())
        name = meta["full_name"].toString();
    return applyProfile (signOutsSeen, meta["avatar_url"].toString(), name);
}

bool LicenseManager::applyProfile (std::uint64_t signOutsSeen, const juce::String& avatar, const juce::String& name)
{
    // Only fields that are non-empty and differ are written, under the commit mutex, and only if
    // no sign-out has happened since signOutsSeen. A change also saves the metadata, which alerts
    // the siblings. Listeners are notified after the commit mutex is released.
    bool changed = false;
    LicenseManagerShared::commitUnlessSignedOutSince (signOutsSeen, [&]
    {
        {
            std::lock_guard<std::mutex> l (sessionMutex);
            if (avatar.isNotEmpty() && avatar != userAvatarUrl)
            {
                userAvatarUrl = avatar;
                changed = true;
            }
            if (name.isNotEmpty() && name != userDisplayName)
            {
                userDisplayName = name;
                changed = true;
            }
        }
        if (changed)
            saveAuthMetadata();
    });
    if (changed)
        notifyListeners (getState());
    return changed;
}

bool LicenseManager::fetchProfile()
{
    const auto signOutsSeen = LicenseManagerShared::signOutGeneration();
    juce::String base, id;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        // A user id is needed; validation, refresh or the saved metadata supply it.
        if (accessToken.isEmpty() || userId.isEmpty())
            return false;
        base = authBaseUrl;
        id = userId;
    }

    // The escaped id is appended right after the profiles path, followed by &limit=1, so at most
    // one row is requested.
    const auto url = ServiceEndpoints::join (base, ServiceEndpoints::profilesPath) + juce::URL::addEscapeChars (id, true) + "&limit=1";
    auto response = requests->send ("GET", url, authHeaders (true), {}, authTimeoutMs);
    auto* rows = response.json.getArray();
    // Any failure or empty result leaves the held profile as it is.
    if (response.status != 200 || rows == nullptr || rows->isEmpty() || ! isObject (rows->getReference (0)))
        return false;

    const auto& row = rows->getReference (0);
    return applyProfile (signOutsSeen, row["avatar_url"].toString(), row["display_name"].toString());
}

//==============================================================================
void LicenseManager::broadcastAuthRefreshToSiblings()
{
    // The sibling list is a copy taken under the registry mutex. Each call runs later on the
    // message thread and reaches a sibling only if its alive flag is still set then.
    for (auto& [sibling, flag] : LicenseManagerShared::siblingsOf (this))
    {
        auto* other = sibling;
        juce::MessageManager::callAsync ([other, flag = flag]
        {
            if (flag->load())
                other->scheduleSiblingAuthRefresh();
        });
    }
}

void LicenseManager::scheduleSiblingAuthRefresh()
{
    // The reload moves off the message thread onto this instance's worker queue.
    queue ("sibling reload", [this] { onSiblingAuthRefresh(); });
}

void LicenseManager::onSiblingAuthRefresh()
{
    // The reload runs under the token mutex, so it cannot interleave with a refresh saving new
    // tokens. A session found while signed out signs this instance in and refreshes its profile.
    // No session while signed in signs out in memory only.
    std::lock_guard<std::recursive_mutex> tokens (LicenseManagerShared::tokenMutex());
    const bool found = loadCachedAuth();
    const auto s = getState();
    if (found && s != AuthState::SignedIn)
    {
        setAuthState (AuthState::SignedIn);
        queueProfileRefresh();
    }
    else if (! found && s == AuthState::SignedIn)
    {
        clearSessionInMemory();
        setAuthState (AuthState::SignedOut);
    }
}
