#pragma once

#include "base/RequestEpoch.h"
#include "base/SharedWorkerServices.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

class AuthRequests;

/** The user's account session: the browser sign-in with a device code, the access and refresh
    tokens of the authentication service (kept in the token store, refreshed before they expire,
    shared with every instance on the machine), the user's details, and the listeners told when
    the state changes.

    Threading: created, initialised and destroyed on the message thread; public calls, timers and
    listener calls happen there. Network work runs as jobs on the shared pool, in this instance's
    job group; each job and posted call holds the alive flag and does nothing once it is false.
    getValidAccessToken() may be called from any thread and blocks while a token is refreshed.
    Locks, in the order they nest: the process-wide token mutex (recursive), the inter-process
    refresh lock, the process-wide commit mutex (held only while a session is written to memory
    and disk, never across a request, see LicenseManagerShared), then the session mutex (held
    only for copies). signOut() takes only the commit mutex, so it never waits for a refresh's
    request; the refresh, begun before it, then saves nothing. */
class LicenseManager
{
public:
    enum class AuthState
    {
        Unknown = 0,
        SignedIn = 1,
        SignedOut = 3,
        WaitingForBrowser = 4,
        Failed = 5
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void authStateChanged (AuthState state) = 0;
    };

    static constexpr int pollIntervalMs = 3000;
    static constexpr int maxPolls = 60;
    static constexpr juce::int64 signInTimeoutMs = 180000;
    static constexpr int normalRefreshIntervalMs = 2700000;
    static constexpr const char* timedOutText = "Sign-in timed out. Please try again.";

    LicenseManager();
    ~LicenseManager();

    /** The authentication service's base URL and its public API key. */
    void setAuthConfig (const juce::String& baseUrl, const juce::String& publicKey);
    bool isConfigured() const;

    /** Reads the saved session, reports SignedIn or SignedOut at once, and checks it with the
        service in the background. */
    void initialise();

    /** Opens the sign-in page in the browser and polls for the result. Without a configured
        public key it fails at once with a "not configured" error. */
    void signIn();
    void signOut();
    void cancelSignIn();

    /** Checks the saved session again in the background (the editor asks whenever it opens). */
    void revalidateSessionAsync();

    /** Fetches the user's details again soon (3 s throttle instead of 20 s). */
    void requestImmediateAuthProfileRefresh();

    AuthState getState() const noexcept   { return (AuthState) state.load(); }
    juce::String getAccessToken() const;
    juce::String getUserEmail() const;
    juce::String getUserDisplayName() const;
    juce::String getUserAvatarUrl() const;
    juce::String getDeviceCode() const;
    juce::String getErrorMessage() const;
    juce::File getAuthFile() const;

    /** The sign-in page of the current sign-in, and whether a browser could be started for it
        (without one the page has to be opened elsewhere). */
    juce::String getSignInUrl() const;
    bool didOpenBrowser() const noexcept  { return browserOpened.load(); }

    /** A token valid for at least minValiditySeconds, refreshed when needed (always when
        force, unless another instance already replaced the token); empty without a usable
        session. Any thread; blocks while it refreshes. */
    juce::String getValidAccessToken (int minValiditySeconds, bool force);

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Stops accepting work, leaves the sibling registry and signals every job; called by the
        owner before deletion. */
    void beginShutdown();

    //==============================================================================
    /** Whether refreshes are failing for reasons other than a rejected token, and the interval
        of the periodic refresh that follows from it. */
    bool isInStaleSessionMode() const noexcept { return staleSessionMode.load(); }
    int getRefreshIntervalMs() const noexcept   { return refreshIntervalMs.load(); }

    /** Tests run time on a clock of their own. */
    void setClockForTesting (std::function<juce::int64()> nowMs);
    /** Tests drive the poll and refresh ticks themselves instead of the timers. */
    void setTimersEnabledForTesting (bool enabled);
    void pollTickForTesting()    { timerCallback(); }
    void refreshTickForTesting() { queueTokenRefresh(); }
    int getOutstandingJobCount() const { return jobGroup->getOutstandingJobCount(); }

    /** Tests and the local tools inject a session this way: memory only, and until signOut()
        the saved session is neither read nor written. */
    void setSessionForTesting (const juce::String& accessToken);
    /** Tests and the local tools show a user this way; listeners hear of it. */
    void setProfileForTesting (const juce::String& email, const juce::String& displayName, const juce::String& avatarUrl);

private:
    class PollTimer;
    class RefreshTimer;
    class SessionJob;

    struct CachedAuthLoad
    {
        bool found = false, accessUnreadable = false, refreshUnreadable = false;
    };

    juce::int64 now() const;
    juce::String authHeaders (bool withToken) const;

    void setAuthState (AuthState newState);
    /** Background work decided from what it read earlier; a state set since then wins. */
    bool setAuthStateUnlessSuperseded (std::uint64_t generation, AuthState newState);
    bool isSuperseded (std::uint64_t generation) const { return sessionGeneration.load() != generation; }
    void applyStateChange (AuthState previous, AuthState newState);
    void notifyListeners (AuthState s);
    void post (std::function<void()> fn);
    bool queue (const char* name, std::function<void()> fn);

    void timerCallback();
    void performDevicePollOnBackgroundThread();
    /** The access token the service handed out for a completed sign-in, or empty. */
    juce::String pollForDeviceToken();
    void completeSignIn (std::uint64_t signOutsSeen, std::uint64_t attempt, const juce::String& token);

    void performInitialisationOnBackgroundThread (std::uint64_t generation);
    void performSessionRecoveryOnBackgroundThread();
    void onSiblingAuthRefresh();
    void scheduleSiblingAuthRefresh();
    void broadcastAuthRefreshToSiblings();
    void queueTokenRefresh();
    void queueProfileRefresh();

    bool loadCachedAuth (CachedAuthLoad* load = nullptr);
    void saveCachedAuth();
    void saveAuthMetadata();
    void clearCachedAuth();
    void clearSessionInMemory();
    /** The service refused the refresh token: the session ends, unless a sign-out already did. */
    void signOutAfterRejection (std::uint64_t signOutsSeen);

    int validateToken (const juce::String& token);
    /** Asks for new tokens; they replace the session (in memory and on disk) only while no
        sign-out came after signOutsSeen. */
    int refreshAccessToken (std::uint64_t signOutsSeen);
    bool refreshAuthProfile();
    bool fetchProfile();
    /** Takes a non-empty avatar address and name that differ; saves and tells listeners.
        Nothing once a sign-out came after signOutsSeen. */
    bool applyProfile (std::uint64_t signOutsSeen, const juce::String& avatar, const juce::String& name);
    void readUserObject (const juce::var& user);

    void enterStaleSessionRetry();
    void leaveStaleSessionRetry();
    void applyRefreshTimerInterval();
    void startPeriodicRefreshTimer();
    void stopPeriodicRefreshTimer();

    std::atomic<int> state { (int) AuthState::Unknown };
    // Counts state changes, so start-up work that read the saved session earlier cannot undo a
    // sign-in, sign-out or injected session that happened while it waited on the network.
    std::atomic<std::uint64_t> sessionGeneration { 0 };
    std::mutex stateChangeMutex;

    mutable std::mutex sessionMutex;
    juce::String authBaseUrl, authPublicKey;
    juce::String accessToken, refreshToken, errorMessage;
    juce::String userEmail, userDisplayName, userAvatarUrl, userId;
    juce::String deviceCode, deviceVerifier, signInUrl;
    juce::int64 signInStartMs = 0;
    int pollCount = 0;
    // Counts sign-ins started and cancelled, so a completion that arrives after a cancel saves
    // nothing; signInSaved says the current sign-in's session is on disk and not yet reported.
    std::uint64_t signInAttempt = 0;
    bool signInSaved = false;

    std::atomic<bool> browserOpened { false };
    std::atomic<bool> pollInFlight { false };
    std::atomic<bool> immediateProfileRefresh { false };
    std::atomic<juce::int64> lastProfileRefreshMs { 0 };
    std::atomic<int> refreshIntervalMs { normalRefreshIntervalMs };
    std::atomic<bool> staleSessionMode { false };
    std::atomic<bool> timersEnabled { true };
    std::atomic<bool> injectedSession { false };

    std::function<juce::int64()> clock;
    SharedAliveFlag alive = makeAliveFlag();
    SharedWorkerServices::JobGroupPtr jobGroup = std::make_shared<SharedWorkerServices::JobGroup>();
    std::unique_ptr<AuthRequests> requests;
    std::unique_ptr<PollTimer> pollTimer;
    std::unique_ptr<RefreshTimer> refreshTimer;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (LicenseManager)
};
