#pragma once

#include "service/RequestEpoch.h"
#include "service/SharedWorkerServices.h"

#include <juce_events/juce_events.h>

#include <mutex>

/** The user's account session: state, tokens and the listeners told when it changes.

    Threading: created, initialised and destroyed on the message thread; listeners are called on
    the message thread. getValidAccessToken() may be called from any thread and may block while
    a token is refreshed. The session fields live under one session mutex. */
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

    LicenseManager();
    ~LicenseManager();

    /** The authentication service's base URL and its public API key. */
    void setAuthConfig (const juce::String& baseUrl, const juce::String& publicKey);
    bool isConfigured() const;

    /** Restores a saved session, if any, and reports the resulting state. */
    void initialise();

    /** Starts the browser sign-in. Without a configured public key it fails at once with a
        "not configured" error. */
    void signIn();
    void signOut();
    void cancelSignIn();

    /** Checks the saved session again in the background (the editor asks whenever it opens). */
    void revalidateSessionAsync();

    AuthState getState() const noexcept   { return (AuthState) state.load(); }
    juce::String getAccessToken() const;
    juce::String getUserEmail() const;
    juce::String getUserDisplayName() const;
    juce::String getUserAvatarUrl() const;
    juce::String getErrorMessage() const;

    /** A token valid for at least minValiditySeconds, refreshed when needed (always when
        force); empty without a usable session. */
    juce::String getValidAccessToken (int minValiditySeconds, bool force);

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Stops accepting work and signals every job; called by the owner before deletion. */
    void beginShutdown();

    /** Tests and the local tools inject a session this way. */
    void setSessionForTesting (const juce::String& accessToken);
    /** Tests and the local tools show a user this way; listeners hear of it. */
    void setProfileForTesting (const juce::String& email, const juce::String& displayName, const juce::String& avatarUrl);

private:
    void setState (AuthState newState);

    std::atomic<int> state { (int) AuthState::Unknown };

    mutable std::mutex sessionMutex;
    juce::String authBaseUrl, authPublicKey;
    juce::String accessToken, refreshToken, errorMessage;
    juce::String userEmail, userDisplayName, userAvatarUrl;

    SharedAliveFlag alive = makeAliveFlag();
    SharedWorkerServices::JobGroupPtr jobGroup = std::make_shared<SharedWorkerServices::JobGroup>();
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (LicenseManager)
};
