#include "service/TavilyClient.h"

TavilyClient::TavilyClient() = default;

TavilyClient::~TavilyClient()
{
    beginShutdown();
    while (! jobGroup->waitFor (2000))
        jobGroup->cancelAll();
}

void TavilyClient::setUserAccessToken (const juce::String& token)
{
    std::lock_guard<std::mutex> l (stateLock);
    userAccessToken = token;
}

juce::String TavilyClient::getUserAccessToken() const
{
    std::lock_guard<std::mutex> l (stateLock);
    return userAccessToken;
}

bool TavilyClient::isApiKeyValid() const
{
    return getUserAccessToken().length() > 20;
}

void TavilyClient::setAccessTokenProvider (TokenProvider provider)
{
    std::lock_guard<std::mutex> l (stateLock);
    accessTokenProvider = std::move (provider);
}

void TavilyClient::setForcedRefreshTokenProvider (TokenProvider provider)
{
    std::lock_guard<std::mutex> l (stateLock);
    forcedRefreshTokenProvider = std::move (provider);
}

void TavilyClient::cancelRequests()
{
    searchEpoch->advance();
    jobGroup->cancelAll();
}

void TavilyClient::beginShutdown()
{
    alive->store (false);
    searchEpoch->advance();
    jobGroup->closeAndCancel();
}
