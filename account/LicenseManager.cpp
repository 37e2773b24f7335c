#include "account/LicenseManager.h"

#include "service/ServiceEndpoints.h"

LicenseManager::LicenseManager()
{
    setAuthConfig (ServiceEndpoints::authBaseUrl(), ServiceEndpoints::authPublicKey());
}

LicenseManager::~LicenseManager()
{
    beginShutdown();
    while (! jobGroup->waitFor (2000))
        jobGroup->cancelAll();
}

void LicenseManager::setAuthConfig (const juce::String& baseUrl, const juce::String& publicKey)
{
    std::lock_guard<std::mutex> l (sessionMutex);
    authBaseUrl = baseUrl;
    authPublicKey = publicKey;
}

bool LicenseManager::isConfigured() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    return authPublicKey.trim().isNotEmpty();
}

void LicenseManager::initialise()
{
    juce::String token;
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        token = accessToken.isNotEmpty() ? accessToken : refreshToken;
    }
    setState (token.isNotEmpty() ? AuthState::SignedIn : AuthState::SignedOut);
}

void LicenseManager::signIn()
{
    if (! isConfigured())
    {
        {
            std::lock_guard<std::mutex> l (sessionMutex);
            errorMessage = "Sign-in is not configured for this build.";
        }
        setState (AuthState::Failed);
        return;
    }

    {
        std::lock_guard<std::mutex> l (sessionMutex);
        // Sign-in tokens never travel in clear text.
        if (! ServiceEndpoints::isSecureAddress (authBaseUrl))
            errorMessage = ServiceEndpoints::insecureAddressError (authBaseUrl);
        else
            errorMessage.clear();
    }
    setState (getErrorMessage().isEmpty() ? AuthState::WaitingForBrowser : AuthState::Failed);
}

void LicenseManager::signOut()
{
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        accessToken.clear();
        refreshToken.clear();
        userEmail.clear();
        userDisplayName.clear();
    }
    setState (AuthState::SignedOut);
}

juce::String LicenseManager::getAccessToken() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    return accessToken;
}

juce::String LicenseManager::getErrorMessage() const
{
    std::lock_guard<std::mutex> l (sessionMutex);
    return errorMessage;
}

juce::String LicenseManager::getValidAccessToken (int, bool)
{
    if (! alive->load())
        return {};
    return getAccessToken();
}

void LicenseManager::addListener (Listener* l)    { listeners.add (l); }
void LicenseManager::removeListener (Listener* l) { listeners.remove (l); }

void LicenseManager::beginShutdown()
{
    alive->store (false);
    jobGroup->closeAndCancel();
}

void LicenseManager::setSessionForTesting (const juce::String& token)
{
    {
        std::lock_guard<std::mutex> l (sessionMutex);
        accessToken = token;
    }
    setState (token.isNotEmpty() ? AuthState::SignedIn : AuthState::SignedOut);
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
    setState (getState());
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

void LicenseManager::cancelSignIn()
{
    setState (AuthState::SignedOut);
}

void LicenseManager::revalidateSessionAsync()
{
    // The saved session is only held in memory so far; nothing to check again.
}

void LicenseManager::setState (AuthState newState)
{
    state.store ((int) newState);

    auto flag = alive;
    auto notify = [this, flag, newState]
    {
        if (flag->load())
            listeners.call ([newState] (Listener& l) { l.authStateChanged (newState); });
    };

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        notify();
    else
        juce::MessageManager::callAsync (notify);
}
