/*
 * Checks the local development service's authentication endpoints over real HTTP: the device-code
 * sign-in handshake, and the user, avatar, profile and refresh endpoints. Each test starts its own
 * DevService on a free loopback port, and call sends one request and returns its status, body and
 * parsed JSON. The tests follow whole flows in order, because later requests depend on what
 * earlier ones bound or used up.
 */
#include "account/AuthTokenUtils.h"
#include "base/JsonText.h"
#include "devservice/DevService.h"
#include "service/HttpConnection.h"

#include <gtest/gtest.h>

namespace
{
    // A status of 0 with an empty body means the connection failed.
    struct Answer
    {
        int status = 0;
        juce::String body;
        juce::var json;
    };

    // Headers are raw lines, each ended with CRLF by the caller, and a body is attached only when
    // it is non-empty.
    Answer call (const juce::String& method, const juce::String& url, const juce::String& headers = {}, const juce::String& body = {})
    {
        HttpConnection::Options o;
        o.method = method;
        o.headers = headers;
        if (body.isNotEmpty())
            o.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        HttpConnection c (url, std::move (o));
        Answer a;
        // A failed connect returns the default Answer, so a status check sees 0 instead of
        // stopping the test.
        if (! c.connect())
            return a;
        a.status = c.getStatusCode();
        a.body = c.readEntireStreamAsString();
        a.json = JsonText::parse (a.body);
        return a;
    }

    // The auth endpoints want the public key in an apikey header on every request.
    const juce::String keyHeader = juce::String ("apikey: ") + LocalAuthService::defaultPublicKey + "\r\n";

    class LocalAuth : public ::testing::Test
    {
    protected:
        // A service that cannot start aborts the test before any request is sent.
        void SetUp() override { ASSERT_TRUE (service.start()); }

        juce::String url (const juce::String& path) const { return service.getOrigin() + path; }

        DevService service;
    };
}

TEST_F (LocalAuth, ADeviceCodeCompletesOnlyForTheVerifierWhoseHashThePageWasGiven)
{
    const auto code = AuthTokenUtils::makeDeviceCode();
    const auto verifier = AuthTokenUtils::makeVerifier();
    const auto poll = url ("/api/auth/device?device_code=" + code);
    const auto withVerifier = [] (const juce::String& v) { return "X-Device-Verifier: " + v + "\r\n"; };

    // Before the page is visited, the poll answers pending even with the right verifier.
    EXPECT_EQ (call ("GET", poll, withVerifier (verifier)).json["status"].toString(), "pending");

    struct Case { const char* what; juce::String query; int status; };
    // Each malformed page request is refused with 400, and the well-formed request below still
    // gets 200.
    const Case refused[] = {
        { "not from the plug-in", "?source=web&device_code=" + code + "&verifier_hash=" + AuthTokenUtils::sha256Hex (verifier), 400 },
        { "a code of the wrong shape", "?source=plugin&device_code=XYZ&verifier_hash=" + AuthTokenUtils::sha256Hex (verifier), 400 },
        { "no hash", "?source=plugin&device_code=" + code, 400 },
    };
    for (auto& c : refused)
        EXPECT_EQ (call ("GET", url ("/login" + c.query)).status, c.status) << c.what;

    // The page is given the SHA-256 hex of the verifier, never the verifier itself; the poll later
    // has to present the verifier that matches it.
    const auto page = call ("GET", url ("/login?source=plugin&device_code=" + code + "&verifier_hash=" + AuthTokenUtils::sha256Hex (verifier)));
    EXPECT_EQ (page.status, 200);
    EXPECT_TRUE (page.body.contains ("Mia Hartmann"));
    // The code stays bound to the first hash.
    EXPECT_EQ (call ("GET", url ("/login?source=plugin&device_code=" + code + "&verifier_hash=" + AuthTokenUtils::sha256Hex ("other"))).status, 409);

    // Once the code is bound, a different verifier, or none at all, is refused with 403.
    EXPECT_EQ (call ("GET", poll, withVerifier (AuthTokenUtils::makeVerifier())).status, 403);
    EXPECT_EQ (call ("GET", poll).status, 403);

    auto done = call ("GET", poll, withVerifier (verifier));
    ASSERT_EQ (done.status, 200);
    EXPECT_EQ (done.json["status"].toString(), "complete");
    for (auto* field : { "access_token", "refresh_token", "user_id", "email", "display_name", "avatar_url" })
        EXPECT_TRUE (done.json[field].toString().isNotEmpty()) << field;
    // The expiry read from the JWT has to lie in the future.
    EXPECT_GT (AuthTokenUtils::jwtExpiryMs (done.json["access_token"].toString()), juce::Time::currentTimeMillis());

    // Handed out once.
    EXPECT_EQ (call ("GET", poll, withVerifier (verifier)).json["status"].toString(), "pending");

    // The access token opens the chat endpoint like a development key.
    const auto bearer = "Authorization: Bearer " + done.json["access_token"].toString() + "\r\nContent-Type: application/json\r\n";
    // The chat endpoint takes the issued access token as a bearer and answers 200.
    EXPECT_EQ (call ("POST", url ("/api/chat"), bearer, "{\"messages\":[{\"role\":\"user\",\"content\":\"hi\"}]}").status, 200);
}

TEST_F (LocalAuth, RefreshUserAndProfileAnswerInTheAuthenticationServicesShapes)
{
    // The session is issued directly, without going through the device flow.
    auto session = service.getAuth().issueSession();
    const auto bearer = keyHeader + "Authorization: Bearer " + session.accessToken + "\r\n";

    auto user = call ("GET", url ("/auth/v1/user"), bearer);
    ASSERT_EQ (user.status, 200);
    const auto id = user.json["id"].toString();
    EXPECT_EQ (user.json["email"].toString(), "mia@example.com");
    EXPECT_EQ (user.json["user_metadata"]["display_name"].toString(), "Mia Hartmann");
    const auto avatar = user.json["user_metadata"]["avatar_url"].toString();
    // The avatar address points back at the same service, so fetching it below reaches no outside
    // host.
    EXPECT_TRUE (avatar.startsWith (service.getOrigin() + "/avatars/"));

    auto picture = call ("GET", avatar);
    EXPECT_EQ (picture.status, 200);
    EXPECT_TRUE (picture.body.isNotEmpty());

    auto rows = call ("GET", url ("/rest/v1/profiles?id=eq." + id + "&limit=1"), bearer);
    ASSERT_EQ (rows.status, 200);
    // The profiles query answers with an array: one matching id gives one row, an unknown id an
    // empty array.
    ASSERT_EQ (rows.json.size(), 1);
    EXPECT_EQ (rows.json[0]["display_name"].toString(), "Mia Hartmann");
    EXPECT_EQ (call ("GET", url ("/rest/v1/profiles?id=eq.nobody&limit=1"), bearer).json.size(), 0);

    // Without the public key, or with a token it never issued, nothing is told.
    EXPECT_EQ (call ("GET", url ("/auth/v1/user"), "Authorization: Bearer " + session.accessToken + "\r\n").status, 401);
    EXPECT_EQ (call ("GET", url ("/auth/v1/user"), keyHeader + "Authorization: Bearer made.up.token\r\n").status, 401);

    const auto refreshBody = "{\"refresh_token\":\"" + session.refreshToken + "\"}";
    const auto refreshUrl = url ("/auth/v1/token?grant_type=refresh_token");
    // The refresh is a JSON body with the refresh token, sent with the key header but no bearer.
    auto fresh = call ("POST", refreshUrl, keyHeader + "Content-Type: application/json\r\n", refreshBody);
    ASSERT_EQ (fresh.status, 200);
    // A refresh replaces both tokens but keeps the same user id.
    EXPECT_NE (fresh.json["access_token"].toString(), session.accessToken);
    EXPECT_NE (fresh.json["refresh_token"].toString(), session.refreshToken);
    EXPECT_EQ (fresh.json["user"]["id"].toString(), id);

    // A refresh token works once.
    auto again = call ("POST", refreshUrl, keyHeader + "Content-Type: application/json\r\n", refreshBody);
    // Reusing the spent refresh token gives 400 with invalid_grant in the error field.
    EXPECT_EQ (again.status, 400);
    EXPECT_EQ (again.json["error"].toString(), "invalid_grant");
}
