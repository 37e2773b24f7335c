/*
 * Tests the account session end to end against the fixture's local service: the browser
 * device-code sign-in, poll time-outs, the token check after sign-in, and cancel or sign-out
 * racing with requests already sent. It also covers refresh back-off, instances and processes that
 * share one saved session, moving tokens out of the legacy metadata file, and the retry of a
 * refused chat turn. Each test drives background work by hand with the fixture's tick and
 * waitForJobs helpers, and moves time with nowMs. It then checks the session state, the secure
 * token store and the metadata file on disk. The last test calls the pure AuthTokenUtils helpers
 * directly, with no fixture.
 */
#include "account/AccountTestSupport.h"

#include "account/AuthTokenUtils.h"
#include "account/ColdStartValidationCoordinator.h"
#include "account/SecureTokenStore.h"
#include "base/JsonText.h"
#include "plugin/PluginProcessor.h"
#include "store/PlatformPaths.h"
#include "support/MessageLoop.h"

#include <juce_cryptography/juce_cryptography.h>


using accounttest::SignInTest;
using AuthState = LicenseManager::AuthState;

namespace
{
    /** Records every state a session reports, on the message thread. */
    struct StateRecorder : LicenseManager::Listener
    {
        // States are appended in the order they are reported, so back() is the last state the
        // listener was told.
        void authStateChanged (AuthState s) override { states.push_back (s); }
        std::vector<AuthState> states;
    };

    // Returns the text after the first "name=" up to the next '&', or up to the end of the URL. If
    // "name=" is absent the result is empty. For example, "x?device_code=ab12&verifier_hash=ff"
    // with "device_code" gives "ab12".
    juce::String queryValue (const juce::String& url, const juce::String& name)
    {
        return url.fromFirstOccurrenceOf (name + "=", false, false).upToFirstOccurrenceOf ("&", false, false);
    }
}

TEST_F (SignInTest, TheDeviceFlowSignsInThroughTheBrowserAndSavesTheSession)
{
    setBrowserCompletesSignIn (true);
    auto session = makeSession();
    session->initialise();
    // There is no saved session here, so once the start-up jobs have finished the session must
    // report SignedOut.
    ASSERT_TRUE (waitForJobs (*session));
    ASSERT_EQ (session->getState(), AuthState::SignedOut);

    StateRecorder recorder;
    // The listener is attached before signIn so that every transition, including the final
    // SignedIn, is recorded.
    session->addListener (&recorder);
    session->signIn();
    // signIn switches state and opens the browser synchronously, before any poll has run.
    EXPECT_EQ (session->getState(), AuthState::WaitingForBrowser);
    EXPECT_TRUE (session->didOpenBrowser());

    // The address carries a fresh code and the hash of a verifier that never leaves the program.
    const auto url = session->getSignInUrl();
    const auto code = queryValue (url, "device_code");
    const auto hash = queryValue (url, "verifier_hash");
    EXPECT_TRUE (url.startsWith (service.getOrigin() + "/login?source=plugin&device_code="));
    // The same shape makeDeviceCode gives in the last test: 32 lower-case hex characters.
    EXPECT_EQ (code.length(), 32);
    EXPECT_TRUE (code.containsOnly ("0123456789abcdef"));
    // 64 characters, the length of a hex SHA-256 digest. The polls below must send the verifier
    // that hashes to this value.
    EXPECT_EQ (hash.length(), 64);
    EXPECT_EQ (session->getDeviceCode(), code);

    // Polls until the page has been fetched and the service hands out the tokens.
    ASSERT_TRUE (testsupport::runUntil ([&]
    {
        // This check skips the extra poll when an earlier iteration has already left
        // WaitingForBrowser.
        if (session->getState() != AuthState::WaitingForBrowser)
            return true;
        // Polling has no timer in the test. Each tick starts one request job, and waitForJobs lets
        // that job finish before the state is read.
        session->pollTickForTesting();
        waitForJobs (*session);
        return session->getState() != AuthState::WaitingForBrowser;
    }, 15000));
    EXPECT_EQ (session->getState(), AuthState::SignedIn);
    // This shows the listener was told about the final state, not just that getState changed.
    EXPECT_EQ (recorder.states.back(), AuthState::SignedIn);
    session->removeListener (&recorder);

    // The verifier appears only in the headers of the poll requests, never in the browser URL, so
    // it is read from the last poll.
    auto polls = service.getRequests ("/api/auth/device");
    ASSERT_FALSE (polls.empty());
    const auto verifier = polls.back().headers.getValue ("X-Device-Verifier", {});
    EXPECT_EQ (verifier.length(), 64);
    // Hashing the UTF-8 verifier must reproduce the hash sent in the URL. This is how the service
    // ties the polling program to the page the browser opened.
    EXPECT_EQ (juce::SHA256 (verifier.toUTF8()).toHexString(), hash);
    // The OS header must carry a value, while the DAW header only has to be present and may be
    // empty.
    EXPECT_TRUE (polls.back().headers.getValue ("X-Plugin-OS", {}).isNotEmpty());
    EXPECT_TRUE (polls.back().headers.containsKey ("X-Plugin-DAW"));

    // The user's details came from the service, the tokens went into the store, not the file.
    EXPECT_EQ (session->getUserDisplayName(), "Mia Hartmann");
    EXPECT_EQ (session->getUserEmail(), "mia@example.com");
    EXPECT_TRUE (session->getUserAvatarUrl().endsWith (".png"));
    const auto token = session->getAccessToken();
    EXPECT_TRUE (service.getAuth().isAccessTokenValid (token));
    EXPECT_EQ (SecureTokenStore::getSecret ("access_token"), token);
    EXPECT_TRUE (SecureTokenStore::getSecret ("refresh_token").isNotEmpty());
    // Both token files are owner read/write only (0600), and the secrets folder is owner-only
    // (0700).
    EXPECT_EQ (accounttest::modeOf (SecureTokenStore::fileFor ("access_token")), 0600);
    EXPECT_EQ (accounttest::modeOf (SecureTokenStore::fileFor ("refresh_token")), 0600);
    EXPECT_EQ (accounttest::modeOf (PlatformPaths::secretsDir()), 0700);
    const auto meta = PlatformPaths::authMetadataFile().loadFileAsString();
    // The metadata is compared as exact text, including the key spacing and CRLF line ends, so any
    // change to how JsonText formats output breaks this check.
    EXPECT_TRUE (meta.contains ("\"display_name\": \"Mia Hartmann\",\r\n"));
    // The metadata file keeps the user's details but not the access token.
    EXPECT_FALSE (meta.contains (token));
    EXPECT_EQ (accounttest::modeOf (PlatformPaths::authMetadataFile()), 0600);

    // A token that is still fresh comes back unchanged when no refresh is forced.
    EXPECT_EQ (session->getValidAccessToken (60, false), token);
    session->signOut();
    EXPECT_EQ (session->getState(), AuthState::SignedOut);
    // Signing out deletes the stored token files and the metadata file, not just the copies in
    // memory.
    EXPECT_FALSE (SecureTokenStore::fileFor ("access_token").exists());
    EXPECT_FALSE (PlatformPaths::authMetadataFile().exists());
}

TEST_F (SignInTest, ThePollEndsInTheTimeOutAfterSixtyPollsOrThreeMinutes)
{
    struct Case { const char* what; int polls; juce::int64 advanceMs; };
    // Case one makes 60 polls that stay waiting, then a 61st tick. Case two makes one poll, then
    // moves the clock 180001 ms, which is 1 ms past three minutes, before the next tick.
    const Case cases[] = { { "the 61st tick", 60, 0 }, { "a tick after three minutes", 1, 180001 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto session = makeSession();
        session->initialise();
        session->signIn();
        for (int i = 0; i < c.polls; ++i)
        {
            session->pollTickForTesting();
            ASSERT_TRUE (waitForJobs (*session));
            // The message streams the 1-based poll number, so a failure shows which poll left
            // WaitingForBrowser early.
            ASSERT_EQ (session->getState(), AuthState::WaitingForBrowser) << "poll " << i + 1;
        }
        *nowMs += c.advanceMs;
        // The tick that times out fails synchronously, so the state is checked before waitForJobs.
        session->pollTickForTesting();
        EXPECT_EQ (session->getState(), AuthState::Failed);
        EXPECT_EQ (session->getErrorMessage(), "Sign-in timed out. Please try again.");
        // The literal text and the public constant must agree, so UI code can compare against the
        // constant.
        EXPECT_EQ (session->getErrorMessage(), LicenseManager::timedOutText);
        ASSERT_TRUE (waitForJobs (*session));
    }
    // Case one sends 60 requests and case two sends 1, a total of 61. So in neither case does the
    // tick that times out send a request.
    EXPECT_EQ (requestsTo ("/api/auth/device"), 61);
}

TEST_F (SignInTest, ASignInWhoseTokenTheServiceRefusesFails)
{
    setBrowserCompletesSignIn (true);
    auto session = makeSession();
    session->signIn();
    // This waits until the service has marked the device code as completed, so the next poll
    // receives tokens.
    ASSERT_TRUE (testsupport::runUntil ([&] { return service.getAuth().getCompletedDeviceCodeCount() == 1; }, 10000));
    // The token check after the poll answers 401.
    service.script ("/auth/v1/user", DevService::ScriptedReply::withStatus (401));
    session->pollTickForTesting();
    ASSERT_TRUE (waitForJobs (*session));
    EXPECT_EQ (session->getState(), AuthState::Failed);
    // A refused token is kept neither in memory nor in the store.
    EXPECT_TRUE (session->getAccessToken().isEmpty());
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("access_token").status, SecureTokenStore::Status::missing);
}

TEST_F (SignInTest, ACancelWhileTheCompletedSignInIsCheckedSavesNoSession)
{
    // The browser has completed the sign-in; the check of the new token that follows the poll is
    // slow, and the person presses Cancel meanwhile. Both orders of cancel and save are covered:
    // the session may already be on disk when the cancel comes, and must leave it again.
    setBrowserCompletesSignIn (true);
    auto session = makeSession();
    session->signIn();
    ASSERT_TRUE (testsupport::runUntil ([&] { return service.getAuth().getCompletedDeviceCodeCount() == 1; }, 10000));
    // The user lookup is delayed by 2000 ms, which leaves room for the cancel to arrive while the
    // check is in flight.
    answerSlowly ("/auth/v1/user", 2000);
    session->pollTickForTesting();
    // Waiting until the lookup has reached the service makes sure the cancel comes after the check
    // has started.
    ASSERT_TRUE (service.waitForRequests ("/auth/v1/user", 1, 10000));

    // The cancel takes effect at once. The state is SignedOut before the slow check has answered.
    session->cancelSignIn();
    EXPECT_EQ (session->getState(), AuthState::SignedOut);
    ASSERT_TRUE (waitForJobs (*session));
    // Pumping the message loop for 50 ms lets any callbacks posted by the finished job run before
    // the final checks.
    testsupport::pump (50);

    EXPECT_EQ (session->getState(), AuthState::SignedOut);
    EXPECT_TRUE (session->getAccessToken().isEmpty());
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("access_token").status, SecureTokenStore::Status::missing);
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("refresh_token").status, SecureTokenStore::Status::missing);
    EXPECT_FALSE (PlatformPaths::authMetadataFile().exists());
    // A fresh session that reads only the disk also starts signed out, which proves nothing was
    // left saved.
    EXPECT_EQ (makeInitialisedSession()->getState(), AuthState::SignedOut);
}

TEST_F (SignInTest, ARejectedRefreshTokenSignsOutAndAFailingServiceBacksOff)
{
    // Writes a valid saved session to the store and metadata file, so that initialise signs in
    // without a browser.
    seedSavedSession();
    auto session = makeInitialisedSession();
    ASSERT_EQ (session->getState(), AuthState::SignedIn);
    const auto before = session->getAccessToken();
    *nowMs += 3600 * 1000; // past the access token's expiry

    // 5xx: the session stays, retried at 30 s doubling up to 10 min.
    service.scriptStatuses ("/auth/v1/token", { 500, 500, 500, 500, 500, 500, 500 });
    // Back-off starts at 30 s and doubles: 30, 60, 120, 240 and 480 s. The next doubling would be
    // 960 s, so it is capped at 600 s, and stays there.
    const int expected[] = { 30000, 60000, 120000, 240000, 480000, 600000, 600000 };
    for (auto interval : expected)
    {
        // Each call makes one refresh attempt, which uses up one scripted 500. The seven calls
        // match the seven statuses, so the call after the loop gets a real answer.
        EXPECT_TRUE (session->getValidAccessToken (60, false).isEmpty());
        EXPECT_TRUE (session->isInStaleSessionMode());
        EXPECT_EQ (session->getRefreshIntervalMs(), interval);
        EXPECT_EQ (session->getState(), AuthState::SignedIn);
    }
    // While stale, the old access token and the refresh token are kept, and the state stays
    // SignedIn.
    EXPECT_EQ (session->getAccessToken(), before);
    EXPECT_TRUE (SecureTokenStore::getSecret ("refresh_token").isNotEmpty());

    // The service is back: a new token, and the normal interval.
    const auto fresh = session->getValidAccessToken (60, false);
    EXPECT_TRUE (fresh.isNotEmpty());
    EXPECT_NE (fresh, before);
    EXPECT_FALSE (session->isInStaleSessionMode());
    // A successful refresh leaves stale mode and resets the interval to the normal one.
    EXPECT_EQ (session->getRefreshIntervalMs(), LicenseManager::normalRefreshIntervalMs);
    EXPECT_EQ (SecureTokenStore::getSecret ("access_token"), fresh);

    // invalid_grant: the refresh token is gone for good.
    service.getAuth().revokeRefreshTokens();
    *nowMs += 3600 * 1000;
    // With the refresh tokens revoked, the service refuses the grant. Unlike a 5xx, this signs out
    // and clears the store and the metadata.
    EXPECT_TRUE (session->getValidAccessToken (60, false).isEmpty());
    EXPECT_EQ (session->getState(), AuthState::SignedOut);
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("refresh_token").status, SecureTokenStore::Status::missing);
    EXPECT_FALSE (PlatformPaths::authMetadataFile().exists());
}

TEST_F (SignInTest, ASignOutWhileStartUpRefreshesStaysSignedOut)
{
    seedSavedSession();
    *nowMs += 3600 * 1000; // the saved access token has expired: start-up refreshes
    // The refresh is delayed by 1500 ms so that the sign-out lands while the refresh is
    // outstanding.
    answerSlowly ("/auth/v1/token", 1500);

    auto session = makeSession();
    session->initialise();
    // initialise reports SignedIn right away from the saved session, even though the start-up
    // refresh has not answered yet.
    ASSERT_EQ (session->getState(), AuthState::SignedIn);
    // The start-up refresh has reached the service before the sign-out.
    ASSERT_TRUE (service.waitForRequests ("/auth/v1/token", 1, 10000));
    session->signOut();
    ASSERT_TRUE (waitForJobs (*session));

    // The refresh that was already on its way succeeds, but the person said sign out.
    EXPECT_EQ (requestsTo ("/auth/v1/token"), 1);
    EXPECT_EQ (session->getState(), AuthState::SignedOut);
    EXPECT_TRUE (session->getAccessToken().isEmpty());
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("refresh_token").status, SecureTokenStore::Status::missing);
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("access_token").status, SecureTokenStore::Status::missing);
    EXPECT_FALSE (PlatformPaths::authMetadataFile().exists());
}

TEST_F (SignInTest, ASignOutWhileARefreshIsOnItsWayStaysSignedOutAndDoesNotWaitForIt)
{
    seedSavedSession();
    auto session = makeInitialisedSession();
    ASSERT_EQ (session->getState(), AuthState::SignedIn);
    *nowMs += 3600 * 1000; // the access token has expired: the periodic refresh asks for a new one

    answerSlowly ("/auth/v1/token", 3000);
    // The periodic refresh is driven by hand. With the clock past expiry, this tick sends a token
    // request.
    session->refreshTickForTesting();
    ASSERT_TRUE (service.waitForRequests ("/auth/v1/token", 1, 10000));

    session->signOut();
    // The refresh is still waiting for its answer: the sign-out did not wait for it.
    EXPECT_EQ (session->getOutstandingJobCount(), 1);
    EXPECT_EQ (session->getState(), AuthState::SignedOut);
    ASSERT_TRUE (waitForJobs (*session));

    // The refresh succeeded on the service, but the person said sign out.
    EXPECT_EQ (session->getState(), AuthState::SignedOut);
    EXPECT_TRUE (session->getAccessToken().isEmpty());
    // The user details are cleared as well as the tokens.
    EXPECT_TRUE (session->getUserEmail().isEmpty());
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("refresh_token").status, SecureTokenStore::Status::missing);
    EXPECT_EQ (SecureTokenStore::getSecretStatus ("access_token").status, SecureTokenStore::Status::missing);
    EXPECT_FALSE (PlatformPaths::authMetadataFile().exists());

    // A later instance starts signed out.
    auto later = makeInitialisedSession();
    EXPECT_EQ (later->getState(), AuthState::SignedOut);
}

TEST_F (SignInTest, InstancesStartingTogetherValidateOnce)
{
    seedSavedSession();
    auto first = makeSession();
    auto second = makeSession();
    first->initialise();
    second->initialise();
    ASSERT_TRUE (waitForJobs (*first));
    ASSERT_TRUE (waitForJobs (*second));
    EXPECT_EQ (first->getState(), AuthState::SignedIn);
    EXPECT_EQ (second->getState(), AuthState::SignedIn);
    // Both instances share the cold-start coordinator, so the saved token is checked with the
    // service only once.
    EXPECT_EQ (requestsTo ("/auth/v1/user"), 1);
    // The saved token is still valid, so start-up does not refresh it.
    EXPECT_EQ (requestsTo ("/auth/v1/token"), 0);

    // A saved token the service refuses is replaced at start-up through the refresh token.
    service.getAuth().revokeAccessTokens();
    // Clearing the coordinator's shared result makes the third instance validate again instead of
    // reusing the earlier answer.
    ColdStartValidationCoordinator::getInstance().resetForTesting();
    auto third = makeSession();
    third->initialise();
    ASSERT_TRUE (waitForJobs (*third));
    EXPECT_EQ (third->getState(), AuthState::SignedIn);
    // The refused access token is replaced by exactly one refresh, using the saved refresh token.
    EXPECT_EQ (requestsTo ("/auth/v1/token"), 1);
    EXPECT_TRUE (service.getAuth().isAccessTokenValid (third->getAccessToken()));
}

TEST_F (SignInTest, AForcedRefreshOfATokenAnotherInstanceReplacedRefreshesOnce)
{
    const auto saved = seedSavedSession();
    auto first = makeInitialisedSession();
    auto second = makeInitialisedSession();

    // true forces a refresh even though the token has not expired.
    const auto replaced = first->getValidAccessToken (60, true);
    EXPECT_NE (replaced, saved.accessToken);
    EXPECT_EQ (requestsTo ("/auth/v1/token"), 1);

    // The second still holds the old token in memory; its forced refresh finds the new one.
    EXPECT_EQ (second->getAccessToken(), saved.accessToken);
    // The request count stays at 1, so the second instance takes the token from the store instead
    // of calling the service again.
    EXPECT_EQ (second->getValidAccessToken (60, true), replaced);
    EXPECT_EQ (requestsTo ("/auth/v1/token"), 1);
    EXPECT_EQ (second->getState(), AuthState::SignedIn);
}

TEST_F (SignInTest, SiblingsFollowASignInAndASignOut)
{
    setBrowserCompletesSignIn (true);
    auto first = makeInitialisedSession();
    auto second = makeInitialisedSession();

    first->signIn();
    ASSERT_TRUE (testsupport::runUntil ([&]
    {
        first->pollTickForTesting();
        waitForJobs (*first);
        return first->getState() == AuthState::SignedIn;
    }, 15000));
    // The second instance picks up the first one's sign-in without polling itself. Running its
    // jobs lets it notice the change.
    ASSERT_TRUE (testsupport::runUntil ([&] { waitForJobs (*second); return second->getState() == AuthState::SignedIn; }, 5000));
    EXPECT_EQ (second->getAccessToken(), first->getAccessToken());
    EXPECT_EQ (second->getUserDisplayName(), "Mia Hartmann");

    first->signOut();
    // A sign-out in one instance also signs the sibling out and empties its in-memory token.
    ASSERT_TRUE (testsupport::runUntil ([&] { waitForJobs (*second); return second->getState() == AuthState::SignedOut; }, 5000));
    EXPECT_TRUE (second->getAccessToken().isEmpty());
}

TEST_F (SignInTest, TokensOlderVersionsKeptInTheMetadataFileMoveIntoTheStore)
{
    const auto issued = service.getAuth().issueSession();
    PlatformPaths::ensureDirectory (PlatformPaths::profileRoot());
    const auto legacy = JsonText::object ({ { "email", "mia@example.com" }, { "display_name", "Mia Hartmann" }, { "avatar_url", "" },
                                            { "user_id", "u1" }, { "access_token", issued.accessToken },
                                            { "refresh_token", issued.refreshToken } });
    // This writes the layout kept by older versions: the tokens sit in plain text beside the user
    // details in the metadata file.
    ASSERT_TRUE (PlatformPaths::authMetadataFile().replaceWithText (JsonText::toString (legacy)));

    auto session = makeSession();
    session->initialise();
    // The legacy tokens are moved into the store during initialise itself, so the state is
    // SignedIn before any job runs.
    EXPECT_EQ (session->getState(), AuthState::SignedIn);
    EXPECT_EQ (SecureTokenStore::getSecret ("access_token"), issued.accessToken);
    EXPECT_EQ (SecureTokenStore::getSecret ("refresh_token"), issued.refreshToken);
    const auto rewritten = PlatformPaths::authMetadataFile().loadFileAsString();
    // The rewritten metadata keeps the user details but drops both tokens.
    EXPECT_FALSE (rewritten.contains (issued.accessToken));
    EXPECT_FALSE (rewritten.contains (issued.refreshToken));
    EXPECT_TRUE (rewritten.contains ("mia@example.com"));
    // Waiting for the jobs keeps start-up work from running past the end of the test.
    ASSERT_TRUE (waitForJobs (*session));
}

TEST_F (SignInTest, TwoProcessesRefreshingAtOnceRefreshOnce)
{
    // Saved tokens that are about to expire; the one the refresh hands out lasts an hour.
    service.getAuth().setAccessTokenLifetimeSeconds (30);
    seedSavedSession();
    service.getAuth().setAccessTokenLifetimeSeconds (3600);

    juce::ChildProcess a, b;
    // The probe runs in "token" mode. It gets the service origin, the public key and the
    // machine-id file, so it reads the same store as this process.
    const juce::StringArray args { TONEHAVEN_ACCOUNT_PROBE, "token", service.getOrigin(), LocalAuthService::defaultPublicKey,
                                   machineIdFile().getFullPathName() };
    ASSERT_TRUE (a.start (args));
    ASSERT_TRUE (b.start (args));
    const auto outA = a.readAllProcessOutput().trim();
    const auto outB = b.readAllProcessOutput().trim();
    EXPECT_EQ (a.getExitCode(), 0u) << outA;
    EXPECT_EQ (b.getExitCode(), 0u) << outB;
    // Both processes refreshed at once, yet the service saw one request, so the second process
    // used the first process's result.
    EXPECT_EQ (requestsTo ("/auth/v1/token"), 1);
    EXPECT_EQ (outA, outB);
    // Both printed the same token, and it is the one now in the store.
    EXPECT_EQ (outA, "token " + SecureTokenStore::getSecret ("access_token"));
}

TEST_F (SignInTest, ARefusedChatTurnForcesOneRefreshAndGoesThroughWithTheNewToken)
{
    seedSavedSession();
    std::string answer;
    juce::String error;
    bool finished = false;
    {
        // The processor lives only inside this block, so it and its session are destroyed before
        // the request counts are checked.
        TonehavenAudioProcessor processor;
        // The state is read only after the start-up jobs have finished.
        ASSERT_TRUE (testsupport::runUntil ([&] { return processor.getLicenseManager()->getOutstandingJobCount() == 0; }, 10000));
        ASSERT_EQ (processor.getLicenseManager()->getState(), AuthState::SignedIn);
        // The service no longer takes the saved access token (its clock says it is still good).
        service.getAuth().revokeAccessTokens();

        // The callbacks take streamed text, completion and error. The error callback also sets
        // finished, so the wait below ends either way.
        processor.streamChatRequest ("How loud should a podcast be?", {}, {}, {}, false,
            [&] (const juce::String& text) { answer += text.toStdString(); },
            [&] { finished = true; },
            [&] (const juce::String& e) { error = e; finished = true; },
            {}, {}, nullptr);
        ASSERT_TRUE (testsupport::runUntil ([&] { return finished; }, 15000));
    }
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_FALSE (answer.empty());
    EXPECT_EQ (requestsTo ("/auth/v1/token"), 1);
    const auto chats = service.getRequests ("/api/chat");
    // Two chat requests were made: the one refused with the old token, and one retry.
    ASSERT_EQ (chats.size(), 2u);
    EXPECT_NE (chats[0].headers.getValue ("Authorization", {}), chats[1].headers.getValue ("Authorization", {}));
    // The retry carried the refreshed token, the one now in the store.
    EXPECT_EQ (chats[1].headers.getValue ("Authorization", {}), "Bearer " + SecureTokenStore::getSecret ("access_token"));
}

TEST (SignInTokens, ExpiryOfAJwtAndTheCodesOfASignIn)
{
    // Builds a token from a fixed header, the base64url claims with padding stripped, and a dummy
    // signature. The expiry helper never checks the signature.
    auto jwt = [] (const juce::String& claims)
    {
        // The replacements turn standard base64 into base64url.
        auto b64 = juce::Base64::toBase64 (claims.toRawUTF8(), claims.getNumBytesAsUTF8()).replaceCharacter ('+', '-')
                       .replaceCharacter ('/', '_').trimCharactersAtEnd ("=");
        return "eyJhbGciOiJIUzI1NiJ9." + b64 + ".c2ln";
    };
    struct Case { juce::String token; juce::int64 expiry; };
    // The expected expiry is exp in seconds times 1000. A missing or zero exp, a payload that is
    // not an object, a string without three parts, or a middle part that cannot be decoded all
    // give 0.
    const Case cases[] = {
        { jwt ("{\"exp\":1767225600}"), 1767225600000LL },
        { jwt ("{\"sub\":\"x\",\"name\":\"\\u00e9\\u00e9?>\",\"exp\":2000000000}"), 2000000000000LL }, // needs '-' or '_' and padding
        { jwt ("{\"sub\":\"x\"}"), 0 },
        { jwt ("{\"exp\":0}"), 0 },
        { jwt ("[1,2]"), 0 },
        { "not-a-jwt", 0 },
        { "a.%%%.c", 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (AuthTokenUtils::jwtExpiryMs (c.token), c.expiry) << c.token;

    // An unknown expiry counts as valid; a known one must outlast the margin.
    EXPECT_TRUE (AuthTokenUtils::isUsableAt (0, 5000, 60000));
    EXPECT_TRUE (AuthTokenUtils::isUsableAt (70000, 5000, 60000));
    EXPECT_FALSE (AuthTokenUtils::isUsableAt (65000, 5000, 60000));

    const auto code = AuthTokenUtils::makeDeviceCode();
    EXPECT_EQ (code.length(), 32);
    EXPECT_TRUE (code.containsOnly ("0123456789abcdef"));
    const auto verifier = AuthTokenUtils::makeVerifier();
    EXPECT_EQ (verifier.length(), 64);
    // Two verifiers differ, so each one is drawn fresh.
    EXPECT_NE (verifier, AuthTokenUtils::makeVerifier());
    // The digest is returned as 64 lower-case hex characters.
    EXPECT_EQ (AuthTokenUtils::sha256Hex ("abc"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
}
