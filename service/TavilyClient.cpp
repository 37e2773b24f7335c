/*
 * Sends web searches to the service's search proxy, either blocking through search() or as a pool
 * job through searchAsync(), whose result is posted to the message thread. Each request records
 * the search epoch. cancelRequests() and beginShutdown() advance it, and every stage rechecks it,
 * so a stale search ends as a cancellation or its callback is dropped. performSearch() builds the
 * JSON body and sends it with the provider's or the stored token. After a 401 it may retry once
 * with a forcibly refreshed token.
 */
#include "service/TavilyClient.h"

#include "base/JsonText.h"
#include "base/Utf8Text.h"
#include "service/ClientVersionHooks.h"
#include "service/HttpConnection.h"
#include "service/ServiceEndpoints.h"

#include <juce_events/juce_events.h>

namespace
{
    juce::String notSignedInText() { return juce::String::fromUTF8 ("Not signed in \u2014 web search requires an active session."); }

    TavilyClient::SearchResponse failure (const juce::String& error)
    {
        TavilyClient::SearchResponse r;
        r.error = error;
        return r;
    }

    TavilyClient::SearchResponse cancelledResponse() { return failure ("Web search canceled"); }

    // Numbers of the provider's answer may arrive as numbers or as text.
    double numberOf (const juce::var& v) { return v.toString().getDoubleValue(); }
}

/** One search on the shared pool. */
class TavilyClient::TavilySearchJob final : public juce::ThreadPoolJob
{
public:
    // The flag and epoch counter are shared pointers, so they stay valid for the posted callback
    // after the job ends; myEpoch is the counter's value when the search was requested.
    TavilySearchJob (TavilyClient& c, const juce::String& q, SearchCallback cb, int max, bool answer,
                     SharedAliveFlag aliveFlag, SharedRequestEpoch epochCounter, std::uint64_t epochValue)
        : juce::ThreadPoolJob ("TavilySearchJob"), client (c), query (q), callback (std::move (cb)),
          maxResults (max), includeAnswer (answer), alive (std::move (aliveFlag)),
          epoch (std::move (epochCounter)), myEpoch (epochValue)
    {
    }

    JobStatus runJob() override
    {
        // Returns without searching when the client is shutting down, the pool asks the job to
        // stop, or a cancel came after the job was queued.
        if (! alive->load() || shouldExit() || ! epoch->isCurrent (myEpoch))
            return jobHasFinished;

        auto response = client.performSearch (query, maxResults, includeAnswer, myEpoch);

        if (shouldExit() || ! epoch->isCurrent (myEpoch))
            return jobHasFinished;

        // The lambda copies everything it needs instead of touching the job or client, which may
        // be gone when the message thread runs it, and it repeats the checks for cancels that land
        // in between.
        juce::MessageManager::callAsync ([flag = alive, counter = epoch, e = myEpoch, cb = callback, response]
        {
            if (flag->load() && counter->isCurrent (e) && cb != nullptr)
                cb (response);
        });
        return jobHasFinished;
    }

private:
    TavilyClient& client;
    const juce::String query;
    const SearchCallback callback;
    const int maxResults;
    const bool includeAnswer;
    const SharedAliveFlag alive;
    const SharedRequestEpoch epoch;
    const std::uint64_t myEpoch;
};

//==============================================================================
TavilyClient::TavilyClient()
    : searchEndpoint (ServiceEndpoints::join (ServiceEndpoints::webOrigin(), ServiceEndpoints::searchPath))
{
}

// beginShutdown() closes the group to new jobs first. The loop then aborts open connections again
// every two seconds until waitFor reports the group done, so no job still uses this client
// afterwards.
TavilyClient::~TavilyClient()
{
    beginShutdown();

    // The jobs take the tracker's lock themselves, so it is only held while cancelling,
    // never while waiting for them.
    do
        cancelTrackedInputStreams();
    while (! jobGroup->waitFor (2000));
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

// Takes a pointer to either provider member so both share one copy-under-lock path; copying the
// std::function means a concurrent setter cannot replace it mid-call.
juce::String TavilyClient::askProvider (const TokenProvider TavilyClient::* which) const
{
    TokenProvider provider;
    {
        std::lock_guard<std::mutex> l (stateLock);
        provider = this->*which;
    }
    // Providers may block while the session refreshes, so they are called outside the lock.
    return provider != nullptr ? provider() : juce::String();
}

//==============================================================================
void TavilyClient::cancelRequests()
{
    // The epoch advances first, so a job woken by its aborted connection already sees itself as
    // stale.
    searchEpoch->advance();
    cancelTrackedInputStreams();
    jobGroup->cancelAll();
}

void TavilyClient::beginShutdown()
{
    // Clearing the flag first means a job starting now returns at once and a callback already
    // posted finds the flag false.
    alive->store (false);
    searchEpoch->advance();
    jobGroup->closeAndCancel();
}

void TavilyClient::registerInputStream (juce::InputStream* stream)
{
    connections.track (stream, ChatWorkKind::Chat);
}

void TavilyClient::shutdownTrackedInputStream (std::unique_ptr<juce::InputStream>& stream)
{
    connections.shutdown (stream);
}

void TavilyClient::cancelTrackedInputStreams()
{
    connections.cancelAll();
}

//==============================================================================
void TavilyClient::searchAsync (const juce::String& query, SearchCallback callback, int maxResults, bool includeAnswer)
{
    // Captured before anything else, so a cancelRequests() right after this call also silences
    // this search.
    const auto epochValue = searchEpoch->current();

    // Without a token the failure still arrives asynchronously on the message thread, under the
    // same alive and epoch checks as a real result.
    if (getUserAccessToken().isEmpty())
    {
        juce::MessageManager::callAsync ([flag = alive, counter = searchEpoch, epochValue, callback]
        {
            if (flag->load() && counter->isCurrent (epochValue) && callback != nullptr)
                callback (failure (notSignedInText()));
        });
        return;
    }

    SharedWorkerServices::submit (new TavilySearchJob (*this, query, std::move (callback), maxResults, includeAnswer,
                                                       alive, searchEpoch, epochValue),
                                  jobGroup);
}

TavilyClient::SearchResponse TavilyClient::search (const juce::String& query, int maxResults, bool includeAnswer)
{
    return performSearch (query, maxResults, includeAnswer, searchEpoch->current());
}

TavilyClient::SearchResponse TavilyClient::performSearch (const juce::String& query, int maxResults,
                                                          bool includeAnswer, std::uint64_t epoch)
{
    if (! searchEpoch->isCurrent (epoch))
        return cancelledResponse();

    const auto storedToken = getUserAccessToken();
    if (storedToken.isEmpty())
        return failure (notSignedInText());

    // The token is not sent to an address ServiceEndpoints does not accept as secure; the error
    // names the address with the search path cut off.
    if (! ServiceEndpoints::isSecureAddress (searchEndpoint))
        return failure (ServiceEndpoints::insecureAddressError (searchEndpoint.upToLastOccurrenceOf (ServiceEndpoints::searchPath, false, false)));

    auto* object = new juce::DynamicObject();
    juce::var request (object);
    object->setProperty ("query", query);
    // Clamped, e.g. 0 becomes 1 and 25 becomes 10; include_answer is the string "basic" when
    // wanted, otherwise false.
    object->setProperty ("max_results", juce::jlimit (1, 10, maxResults));
    object->setProperty ("include_answer", includeAnswer ? juce::var ("basic") : juce::var (false));
    object->setProperty ("search_depth", "basic");
    const auto body = JsonText::toString (request);

    // An empty answer, or no provider at all, falls back to the stored token.
    auto token = askProvider (&TavilyClient::accessTokenProvider);
    if (token.isEmpty())
        token = storedToken;

    bool refreshTried = false;

    // Normally runs once. Only a 401 answered by a non-empty forced refresh goes round again, and
    // refreshTried rules out a third pass.
    for (;;)
    {
        HttpConnection::Options options;
        options.headers = "Content-Type: application/json\r\nAuthorization: Bearer " + token
                          + "\r\nUser-Agent: Tonehaven/1.0\r\n";
        options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        options.timeoutMs = 15000;

        auto* connection = new HttpConnection (searchEndpoint, std::move (options));
        std::unique_ptr<juce::InputStream> stream (connection);
        // Listed before connect() so another thread's cancelTrackedInputStreams() can abort it
        // while it blocks.
        registerInputStream (connection);

        activeRequests.fetch_add (1);
        // A cancel since the top check skips connect(); status 0 then covers both that and a
        // failed connection.
        const bool connected = searchEpoch->isCurrent (epoch) && connection->connect();
        activeRequests.fetch_sub (1);
        const int status = connected ? connection->getStatusCode() : 0;

        if (! searchEpoch->isCurrent (epoch))
        {
            shutdownTrackedInputStream (stream);
            return cancelledResponse();
        }

        if (status == 200)
        {
            auto text = Utf8Text::readAll (*stream);
            shutdownTrackedInputStream (stream);
            // Reading the body takes time too, so the epoch is checked once more before parsing.
            return searchEpoch->isCurrent (epoch) ? parseResponseBody (text) : cancelledResponse();
        }

        // A refusal of this build is news for the update checker, whichever client gets it.
        if (status == 426)
            ClientVersionHooks::upgradeRequired (Utf8Text::readAll (*stream));

        shutdownTrackedInputStream (stream);

        bool hasRefreshProvider;
        {
            std::lock_guard<std::mutex> l (stateLock);
            hasRefreshProvider = forcedRefreshTokenProvider != nullptr;
        }

        if (status == 401 && ! refreshTried && hasRefreshProvider)
        {
            refreshTried = true;
            // An empty fresh token falls through to the session-expired failure below.
            auto fresh = askProvider (&TavilyClient::forcedRefreshTokenProvider);
            if (! searchEpoch->isCurrent (epoch))
                return cancelledResponse();

            if (fresh.isNotEmpty())
            {
                setUserAccessToken (fresh);
                token = fresh;
                continue;
            }
        }

        if (status == 429)
            return failure ("Web search rate-limited. Please retry in a moment.");
        if (status == 401)
            return failure ("Web search rejected: session expired. Please sign in again.");
        // Every other status ends here, e.g. 500 gives "(status 500)" and no connection gives
        // "(status 0)".
        return failure ("Failed to reach web-search service (status " + juce::String (status) + ")");
    }
}

TavilyClient::SearchResponse TavilyClient::parseResponseBody (const juce::String& body)
{
    // Text that does not parse to an object is a failure. An "error" key wins over any results and
    // is shown as its string or, when not a string, as JSON.
    auto parsed = JsonText::parse (body);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return failure ("Failed to parse Tavily API response");

    if (object->hasProperty ("error"))
    {
        auto error = parsed["error"];
        return failure (error.isString() ? error.toString() : JsonText::toString (error, true));
    }

    SearchResponse r;
    r.success = true;
    r.query = parsed["query"].toString();
    r.answer = parsed["answer"].toString();
    r.responseTime = numberOf (parsed["response_time"]);

    // A missing or non-array results list leaves success true with no results; items that are not
    // objects are skipped.
    if (auto* results = parsed["results"].getArray())
    {
        for (auto& item : *results)
        {
            if (! item.isObject())
                continue;
            r.results.add ({ item["title"].toString(), item["url"].toString(), item["content"].toString(),
                             numberOf (item["score"]) });
        }
    }
    return r;
}
