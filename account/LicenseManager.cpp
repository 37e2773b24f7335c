/*
 * Runs the account session from the message thread. signIn() creates a device code and verifier,
 * opens the page and starts a poll timer whose ticks queue background polls. A completed poll
 * saves the tokens under the shared locks, validates them and posts the final state back. Each
 * state change goes through setAuthState(), which bumps sessionGeneration, starts or stops the
 * periodic refresh timer and notifies listeners. SessionJobs and posted calls test the alive flag,
 * and signInAttempt plus the shared sign-out count let late completions see a cancel or sign-out
 * and save nothing.
 */
#include "account/LicenseManager.h"

#include "account/AuthRequests.h"
#include "account/AuthSessionFiles.h"
#include "account/AuthTokenUtils.h"
#include "account/CrossProcessRefreshLock.h"
#include "account/LicenseManagerShared.h"
#include "base/BrowserOpener.h"
#include "service/ServiceEndpoints.h"
#include "store/PlatformPaths.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Forwards each tick to the owner's timerCallback(), which stops this timer once the state is no
// longer WaitingForBrowser.
class LicenseManager::PollTimer final : public juce::Timer
{
public:
    explicit PollTimer (LicenseManager& o) : owner (o) {}
    void timerCallback() override { owner.timerCallback(); }

private:
    LicenseManager& owner;
};

// Queues a refresh only while signed in. The timer is started and stopped through posted calls
// when the state enters or leaves SignedIn, and its interval follows refreshIntervalMs.
class LicenseManager::RefreshTimer final : public juce::Timer
{
public:
    explicit RefreshTimer (LicenseManager& o) : owner (o) {}
    void timerCallback() override
    {
        if (owner.getState() == AuthState::SignedIn)
            owner.queueTokenRefresh();
    }

private:
    LicenseManager& owner;
};

/** One piece of background work of this instance; it does nothing once the owner shuts down. */
class LicenseManager::SessionJob final : public juce::ThreadPoolJob
{
public:
    SessionJob (std::function<void()> work, SharedAliveFlag ownerAlive)
        : juce::ThreadPoolJob ("Tonehaven shared job"), fn (std::move (work)), alive (std::move (ownerAlive)) {}

    JobStatus runJob() override
    {
        // The flag is tested when the pool runs the job, not when it is queued, so work queued
        // just before shutdown is skipped; the job reports itself finished either way.
        if (alive->load() && ! shouldExit())
            fn();
        return jobHasFinished;
    }

private:
    std::function<void()> fn;
    SharedAliveFlag alive;
};

//==============================================================================
LicenseManager::LicenseManager() : requests (std::make_unique<AuthRequests> (alive))
{
    setAuthConfig (ServiceEndpoints::authBaseUrl(), ServiceEndpoints::authPublicKey());
    // Joins the sibling registry that beginShutdown() leaves again.
    LicenseManagerShared::registerInstance (this, alive);
}

LicenseManager::~LicenseManager()
{
    // Repeats the shutdown steps even if the owner already ran them. The loop then waits, in 2 s
    // slices and without an overall limit, for jobs that already started.
    beginShutdown();
    // Jobs hold this object; each slice cancels the requests again in case one started late.
    do
        requests->cancelAll();
    while (! jobGroup->waitFor (2000));
}

void LicenseManager::beginShutdown()
{
    LicenseManagerShared::unregisterInstance (this);
    pollTimer.reset();
    refreshTimer.reset();
    // The timers go first so that no tick queues new work. Once the flag is false, queue() refuses
    // jobs and posted calls do nothing; the group and the requests are then signalled.
    alive->store (false);
    jobGroup->closeAndCancel();
    requests->cancelAll();
}

void LicenseManager::setAuthConfig (const juce::String& baseUrl, const juce::String& publicKey)
{
    std::lock_guard<std::mutex> l (sessionMutex);
    // All trailing slashes are trimmed, so a base ending in "//" loses both and later joins do not
    // double them.
    authBaseUrl = baseUrl.trimCharactersAtEnd ("/");
    authPublicKey = publicKey.trim();
}

bool LicenseManager::isConfigured() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    // Only the public key counts here; signIn() checks the base URL separately.
    return authPublicKey.isNotEmpty();
}

void LicenseManager::setClockForTesting (std::function<juce::int64()> nowMs)
{
    std::lock_guard<std::mutex> l (sessionMutex);
    clock = std::move (nowMs);
}

void LicenseManager::setTimersEnabledForTesting (bool enabled)
{
    // Disabling destroys both timers at once. Enabling starts nothing by itself; the next signIn()
    // or entry into SignedIn creates the timers.
    timersEnabled.store (enabled);
    if (! enabled)
    {
        pollTimer.reset();
        refreshTimer.reset();
    }
}

juce::int64 LicenseManager::now() const
{
    std::function<juce::int64()> c;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        // The clock is copied under the mutex and called outside it, so it never runs while
        // sessionMutex is held.
        c = clock;
    }
    return c != nullptr ? c() : juce::Time::currentTimeMillis();
}

//==============================================================================
void LicenseManager::initialise()
{
    const bool found = loadCachedAuth();
    // The state is reported from the saved session alone, before any network check.
    setAuthState (found ? AuthState::SignedIn : AuthState::SignedOut);
    // Read after the setAuthState() above, so only a later sign-in, sign-out or injected session
    // supersedes the background check.
    const auto generation = sessionGeneration.load();
    queue ("initialisation", [this, generation] { performInitialisationOnBackgroundThread (generation); });
}

void LicenseManager::signIn()
{
    juce::String problem, base;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        base = authBaseUrl;
    }
    // Sign-in tokens never travel in clear text.
    if (! isConfigured())
        problem = "Sign-in is not configured for this build.";
    else if (! ServiceEndpoints::isSecureAddress (base))
        problem = ServiceEndpoints::insecureAddressError (base);

    // The code and verifier are made even when a problem is already known; a missing verifier adds
    // a problem only if none came first.
    const auto code = AuthTokenUtils::makeDeviceCode();
    const auto verifier = AuthTokenUtils::makeVerifier();
    if (problem.isEmpty() && verifier.isEmpty())
        problem = "Sign-in could not start: no secure random source.";

    if (problem.isNotEmpty())
    {
        {
            std::lock_guard<std::mutex> l (sessionMutex);
            errorMessage = problem;
        }
        setAuthState (AuthState::Failed);
        return;
    }

    // Only the verifier's SHA-256 goes into the page address; the verifier itself is sent later in
    // each poll's X-Device-Verifier header.
    const auto url = AuthTokenUtils::loginPageUrl (ServiceEndpoints::siteOrigin(), code, AuthTokenUtils::sha256Hex (verifier));
    const auto started = now();
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        deviceCode = code;
        deviceVerifier = verifier;
        signInUrl = url;
        pollCount = 0;
        signInStartMs = started;
        errorMessage.clear();
        // A new attempt number makes completeSignIn() of any earlier sign-in treat itself as
        // cancelled and save nothing.
        ++signInAttempt;
        signInSaved = false;
    }
    // Reset so the first tick of this attempt can queue a poll.
    pollInFlight.store (false);
    // The flow goes on even without a browser, since getSignInUrl() still gives the page.
    browserOpened.store (BrowserOpener::openUrl (url) == BrowserOpener::Result::opened);

    setAuthState (AuthState::WaitingForBrowser);
    if (timersEnabled.load())
    {
        if (pollTimer == nullptr)
            pollTimer = std::make_unique<PollTimer> (*this);
        pollTimer->startTimer (pollIntervalMs);
    }
}

void LicenseManager::timerCallback()
{
    // Any other state, such as after a cancel, a sign-out or a completed sign-in, stops the timer
    // on its next tick.
    if (getState() != AuthState::WaitingForBrowser)
    {
        if (pollTimer != nullptr)
            pollTimer->stopTimer();
        return;
    }

    const auto current = now();
    bool timedOut = false;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        // 60 polls at 3 s is 180 s, the same as signInTimeoutMs. pollCount rises only when a poll
        // is queued, so ticks skipped behind a slow poll leave the time limit to end the flow.
        timedOut = pollCount >= maxPolls || current - signInStartMs > signInTimeoutMs;
    }
    if (timedOut)
    {
        if (pollTimer != nullptr)
            pollTimer->stopTimer();
        {
            std::lock_guard<std::mutex> l (sessionMutex);
            errorMessage = timedOutText;
        }
        setAuthState (AuthState::Failed);
        return;
    }

    // exchange() tests and claims the flag in one step, so while a poll job is queued or running,
    // later ticks skip without counting. The job clears the flag when it is done, and a refused
    // submission clears it here.
    if (pollInFlight.exchange (true))
        return;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        ++pollCount;
    }
    if (! queue ("device poll", [this] { performDevicePollOnBackgroundThread(); pollInFlight.store (false); }))
        pollInFlight.store (false);
}

void LicenseManager::performDevicePollOnBackgroundThread()
{
    // Read before the request, so a sign-out or cancel during it shows up in completeSignIn().
    const auto signOutsSeen = LicenseManagerShared::signOutGeneration();
    std::uint64_t attempt;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        attempt = signInAttempt;
    }
    if (getState() != AuthState::WaitingForBrowser)
        return;
    if (const auto token = pollForDeviceToken(); token.isNotEmpty())
        completeSignIn (signOutsSeen, attempt, token);
}

juce::String LicenseManager::pollForDeviceToken()
{
    juce::String code, verifier;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        code = deviceCode;
        verifier = deviceVerifier;
    }
    // cancelSignIn() and signOut() both clear the code, so no request is made after either.
    if (code.isEmpty())
        return {};

    juce::String headers;
    headers << "X-Device-Verifier: " << verifier << "\r\n"
            << "X-Plugin-OS: " << juce::SystemStats::getOperatingSystemName() << "\r\n"
            << "X-Plugin-DAW: " << juce::PluginHostType().getHostDescription() << "\r\n";
    auto response = requests->send ("GET", ServiceEndpoints::join (ServiceEndpoints::webOrigin(), ServiceEndpoints::devicePollPath)
                                               + juce::URL::addEscapeChars (code, true),
                                    headers, {}, 5000);
    const auto& json = response.json;
    // Anything but a 200 with a JSON object whose status is "complete" returns empty, and the next
    // tick polls again.
    if (response.status != 200 || json.getDynamicObject() == nullptr || json.isArray() || json["status"].toString() != "complete")
        return {};

    const auto token = json["access_token"].toString();
    if (token.isEmpty())
        return {};

    std::lock_guard<std::mutex> l (sessionMutex);
    // The flow may have been cancelled or restarted while the answer was on its way.
    if (deviceCode != code)
        return {};
    // The tokens and user fields reach memory only; completeSignIn() saves them to disk under the
    // commit mutex.
    accessToken = token;
    refreshToken = json["refresh_token"].toString();
    userId = json["user_id"].toString();
    userEmail = json["email"].toString();
    userDisplayName = json["display_name"].toString();
    userAvatarUrl = json["avatar_url"].toString();
    return token;
}

void LicenseManager::completeSignIn (std::uint64_t signOutsSeen, std::uint64_t attempt, const juce::String& token)
{
    int validation = 2;
    {
        std::lock_guard<std::recursive_mutex> tokens (LicenseManagerShared::tokenMutex());
        // The save and the validation run under the token mutex and the cross-process lock. The
        // work continues even if the lock's wait ran out.
        CrossProcessRefreshLock crossProcess;
        // A sign-out or a cancel while the answer was on its way abandoned this sign-in. A cancel
        // takes the commit mutex too, so it comes either before this (nothing is saved and the
        // tokens the poll kept leave memory) or after (it removes what was saved).
        bool cancelled = false;
        const bool saved = LicenseManagerShared::commitUnlessSignedOutSince (signOutsSeen, [&]
        {
            {
                std::lock_guard<std::mutex> l (sessionMutex);
                cancelled = signInAttempt != attempt;
                // signInSaved tells a later cancelSignIn() that this session reached disk and has
                // to be signed out again.
                signInSaved = ! cancelled;
            }
            if (! cancelled)
                saveCachedAuth();
            else if (getAccessToken() == token)
                clearSessionInMemory();
        });
        // A refused commit or a cancel ends here, before validation and before any state change.
        if (! saved || cancelled)
            return;
        validation = validateToken (getAccessToken());
        // Only result 1 undoes the sign-in; any other result keeps the session, fetches the
        // profile and saves its metadata.
        if (validation != 1)
        {
            fetchProfile();
            // A second commit, checked against the same signOutsSeen, because a sign-out may come
            // while fetchProfile() waits.
            LicenseManagerShared::commitUnlessSignedOutSince (signOutsSeen, [this] { saveAuthMetadata(); });
            // A fresh sign-in clears any stale-session backoff and restores the interval of
            // 2700000 ms, which is 45 minutes.
            leaveStaleSessionRetry();
        }
        else
        {
            // A token the service refuses is no sign-in, whatever the poll said.
            clearCachedAuth();
            clearSessionInMemory();
        }
    }

    // The outcome is applied on the message thread. It is dropped if the attempt number changed
    // since (a cancel or a new sign-in) or if the state is no longer WaitingForBrowser.
    post ([this, validation, attempt]
    {
        {
            std::lock_guard<std::mutex> l (sessionMutex);
            if (signInAttempt != attempt)
                return;
            // From here on, a cancel only sets the state and no longer signs out.
            signInSaved = false;
        }
        if (getState() != AuthState::WaitingForBrowser)
            return;
        if (pollTimer != nullptr)
            pollTimer->stopTimer();
        if (validation == 1)
        {
            {
                std::lock_guard<std::mutex> l (sessionMutex);
                errorMessage = "The sign-in was not accepted. Please try again.";
            }
            setAuthState (AuthState::Failed);
            return;
        }
        setAuthState (AuthState::SignedIn);
    });
}

void LicenseManager::cancelSignIn()
{
    if (pollTimer != nullptr)
        pollTimer->stopTimer();
    bool completedSignInSaved = false;
    // Runs under the commit mutex, so it is ordered against completeSignIn()'s commit and the
    // signInSaved value read here is exact.
    LicenseManagerShared::runExclusively ([&]
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        deviceCode.clear();
        deviceVerifier.clear();
        pollCount = 0;
        ++signInAttempt;
        completedSignInSaved = signInSaved;
        signInSaved = false;
    });
    // Lets the next sign-in's first tick queue a poll.
    pollInFlight.store (false);
    // The browser finished first and the session is saved already: cancelling takes it away
    // again, and the check still on its way saves nothing after it.
    if (completedSignInSaved)
        signOut();
    else
        setAuthState (AuthState::SignedOut);
}

void LicenseManager::signOut()
{
    if (pollTimer != nullptr)
        pollTimer->stopTimer();
    // Not under the token mutex: a refresh holds that across its request. Work begun before
    // this point finds the sign-out counted and saves nothing afterwards.
    LicenseManagerShared::commitSignOut ([this]
    {
        clearSessionInMemory();
        {
            std::lock_guard<std::mutex> l (sessionMutex);
            deviceCode.clear();
        }
        injectedSession.store (false);
        clearCachedAuth();
    });
    // The backoff and interval are reset outside the commit; the SignedOut transition then stops
    // the refresh timer.
    staleSessionMode.store (false);
    refreshIntervalMs.store (normalRefreshIntervalMs);
    setAuthState (AuthState::SignedOut);
}

void LicenseManager::revalidateSessionAsync()
{
    queue ("session recovery", [this] { performSessionRecoveryOnBackgroundThread(); });
}

void LicenseManager::requestImmediateAuthProfileRefresh()
{
    // The flag stays set when not signed in; only a SignedIn state queues a refresh now.
    immediateProfileRefresh.store (true);
    if (getState() == AuthState::SignedIn)
        queueProfileRefresh();
}

//==============================================================================
void LicenseManager::setAuthState (AuthState newState)
{
    AuthState previous;
    {
        std::lock_guard<std::mutex> l (stateChangeMutex);
        // The exchange and the generation bump happen together under stateChangeMutex, so
        // setAuthStateUnlessSuperseded() tests and changes the state atomically against this.
        // Timers and listeners are handled outside the lock.
        previous = (AuthState) state.exchange ((int) newState);
        ++sessionGeneration;
    }
    applyStateChange (previous, newState);
}

bool LicenseManager::setAuthStateUnlessSuperseded (std::uint64_t generation, AuthState newState)
{
    AuthState previous;
    {
        std::lock_guard<std::mutex> l (stateChangeMutex);
        // Any change since the caller read the generation wins. For example, if the caller read 5
        // and a sign-out bumped the count to 6, this returns false and leaves the state alone.
        if (sessionGeneration.load() != generation)
            return false;
        previous = (AuthState) state.exchange ((int) newState);
        ++sessionGeneration;
    }
    applyStateChange (previous, newState);
    return true;
}

void LicenseManager::applyStateChange (AuthState previous, AuthState newState)
{
    // Timers change only on entering or leaving SignedIn; going from SignedIn to SignedIn only
    // notifies listeners.
    if (newState == AuthState::SignedIn && previous != AuthState::SignedIn)
        startPeriodicRefreshTimer();
    else if (newState != AuthState::SignedIn && previous == AuthState::SignedIn)
        stopPeriodicRefreshTimer();
    notifyListeners (newState);
}

void LicenseManager::notifyListeners (AuthState s)
{
    // The lambda holds its own copy of the alive flag, so it can test it before touching this
    // object.
    auto flag = alive;
    auto notify = [this, flag, s]
    {
        // A state that was already replaced is not worth announcing: the newer one follows or came first.
        if (flag->load() && getState() == s)
            listeners.call ([s] (Listener& l) { l.authStateChanged (s); });
    };

    // Asked without creating one: a worker that finishes after the program's message manager
    // was deleted at shutdown would otherwise make a new one that nothing deletes.
    if (juce::MessageManager::existsAndIsCurrentThread())
        notify();
    else
        juce::MessageManager::callAsync (notify);
}

void LicenseManager::post (std::function<void()> fn)
{
    // Once shutdown has cleared the flag, every posted call is skipped. Unlike notifyListeners(),
    // this always goes through the queue, even on the message thread.
    juce::MessageManager::callAsync ([flag = alive, fn = std::move (fn)]
    {
        if (flag->load())
            fn();
    });
}

bool LicenseManager::queue (const char*, std::function<void()> fn)
{
    // After shutdown this returns false, which lets callers undo what they claimed, as
    // timerCallback() does with pollInFlight.
    if (! alive->load())
        return false;
    return SharedWorkerServices::submit (new SessionJob (std::move (fn), alive), jobGroup);
}

void LicenseManager::startPeriodicRefreshTimer()
{
    // Timer objects are made and started only on the message thread, so this is posted; a timer
    // that is already running keeps its interval.
    post ([this]
    {
        if (! timersEnabled.load())
            return;
        if (refreshTimer == nullptr)
            refreshTimer = std::make_unique<RefreshTimer> (*this);
        if (! refreshTimer->isTimerRunning())
            refreshTimer->startTimer (refreshIntervalMs.load());
    });
}

void LicenseManager::stopPeriodicRefreshTimer()
{
    post ([this]
    {
        if (refreshTimer != nullptr)
            refreshTimer->stopTimer();
    });
}

void LicenseManager::applyRefreshTimerInterval()
{
    post ([this]
    {
        if (! timersEnabled.load() || refreshTimer == nullptr)
            return;
        const auto interval = refreshIntervalMs.load();
        // Restarts only when the interval changed or the timer has stopped, so repeated calls do
        // not push the next tick later.
        if (! refreshTimer->isTimerRunning() || refreshTimer->getTimerInterval() != interval)
            refreshTimer->startTimer (interval);
    });
}

void LicenseManager::enterStaleSessionRetry()
{
    // The first failure sets 30 s and each further one doubles the interval up to 600000 ms: 30,
    // 60, 120, 240, 480 s, then 600 s, because 960 s would exceed the cap.
    if (staleSessionMode.exchange (true))
    {
        const auto doubled = refreshIntervalMs.load() * 2;
        refreshIntervalMs.store (doubled <= 599998 ? doubled : 600000);
    }
    else
    {
        refreshIntervalMs.store (30000);
    }
    applyRefreshTimerInterval();
}

void LicenseManager::leaveStaleSessionRetry()
{
    // The normal interval comes back only when leaving stale mode; otherwise the current interval
    // is just applied again.
    if (staleSessionMode.exchange (false))
        refreshIntervalMs.store (normalRefreshIntervalMs);
    applyRefreshTimerInterval();
}

//==============================================================================
juce::String LicenseManager::getAccessToken() const
{
    // Each getter copies under sessionMutex, so a caller on any thread gets a whole string.
    std::lock_guard<std::mutex> l (sessionMutex);
    return accessToken;
}

juce::String LicenseManager::getErrorMessage() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    return errorMessage;
}

juce::String LicenseManager::getUserEmail() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    return userEmail;
}

juce::String LicenseManager::getUserDisplayName() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    return userDisplayName;
}

juce::String LicenseManager::getUserAvatarUrl() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    return userAvatarUrl;
}

juce::String LicenseManager::getDeviceCode() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    return deviceCode;
}

juce::String LicenseManager::getSignInUrl() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    return signInUrl;
}

juce::File LicenseManager::getAuthFile() const
{
    // Does not depend on this instance's state.
    return PlatformPaths::authMetadataFile();
}

void LicenseManager::addListener (Listener* l)    { listeners.add (l); }
void LicenseManager::removeListener (Listener* l) { listeners.remove (l); }

void LicenseManager::setSessionForTesting (const juce::String& token)
{
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        accessToken = token;
        // The flag changes together with the token; an empty token clears it and reports
        // SignedOut.
        injectedSession.store (token.isNotEmpty());
    }
    setAuthState (token.isNotEmpty() ? AuthState::SignedIn : AuthState::SignedOut);
}

void LicenseManager::setProfileForTesting (const juce::String& email, const juce::String& displayName,
                                           const juce::String& avatarUrl)
{
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        userEmail = email;
        userDisplayName = displayName;
        userAvatarUrl = avatarUrl;
    }
    // Announces the unchanged state so listeners read the new profile; sessionGeneration is not
    // bumped.
    notifyListeners (getState());
}
