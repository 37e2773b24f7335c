// Tokens and chats never travel in clear text: https, or plain http only to this computer.
#include "account/LicenseManager.h"
#include "service/HttpConnection.h"
#include "service/LoopbackService.h"
#include "service/TavilyClient.h"
#include "support/TempDir.h"

using namespace testsupport;

TEST (ServiceAddress, HttpsOrLoopbackHttpOnly)
{
    struct Case { const char* url; bool secure; };
    // Secure means https in any letter case, or http to a loopback host: a dotted four-part 127
    // address, localhost in any case, or [::1]. Surrounding spaces are tolerated. The refused rows
    // show the host must match whole: a loopback name as the prefix of a longer host, user info
    // before an @, an octet over 255, the short and single-number forms, a non-numeric port and an
    // empty host all fail.
    const Case cases[] = {
        { "https://api.example.com", true },       { "HTTPS://api.example.com/v1", true },
        { "http://127.0.0.1:8787", true },         { "http://127.255.0.9/api", true },
        { "http://localhost:8787/x?y", true },     { "http://LOCALHOST", true },
        { "http://[::1]:8787", true },             { " http://127.0.0.1 ", true },
        { "http://api.example.com", false },       { "http://192.168.1.20:8787", false },
        { "http://10.0.0.1", false },              { "http://127.0.0.1.example.com", false },
        { "http://localhost.example.com", false }, { "http://127.0.0.1@example.com", false },
        { "http://user@127.0.0.1", false },        { "http://127.0.0.256", false },
        { "http://127.1", false },                 { "http://2130706433", false },
        { "http://[::2]", false },                 { "http://[::1].example.com", false },
        { "http://localhost:80x", false },         { "ftp://127.0.0.1", false },
        { "https://", false },                     { "", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (ServiceEndpoints::isSecureAddress (c.url), c.secure) << c.url;
}

TEST (ServiceAddress, ClientsRefuseAPlainAddressTheyCannotConfirmIsLocal)
{
    // 2130706433 is 127.0.0.1 written as one number: the rule cannot tell it is this computer, so
    // it is refused, and a request that got through anyway would still land on the loopback
    // service below, where it would be counted.
    LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    const auto disguised = "http://2130706433:" + juce::String (service->getPort());
    pointClientsAt (disguised);
    // The expected error comes from the same helper the clients use, so every path below is
    // compared with one exact message.
    const auto refusal = ServiceEndpoints::insecureAddressError (disguised);

    auto client = makeChatClient();
    auto plain = client->sendChatRequest (userRequest ("hi"));
    EXPECT_FALSE (plain.success);
    EXPECT_EQ (plain.error, refusal);

    // The streaming path reports the refusal through its error callback. runUntil waits up to 5 s
    // for either final callback.
    auto probe = startStream (*client, userRequest ("hi"));
    ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 5000));
    EXPECT_EQ (probe->error, refusal);

    TempDir dir;
    auto mix = dir.file ("mix.wav");
    // The attachment only needs to exist; the refusal comes from the address, not from the file's
    // content.
    ASSERT_TRUE (mix.replaceWithText ("RIFF"));
    juce::String storagePath, uploadError;
    EXPECT_FALSE (client->uploadAudioAttachment (mix, "wav", storagePath, uploadError));
    EXPECT_EQ (uploadError, refusal);

    TavilyClient search;
    search.setUserAccessToken (DevService::defaultDevToken);
    auto found = search.search ("reverb", 5, false);
    EXPECT_FALSE (found.success);
    EXPECT_EQ (found.error, refusal);

    HttpConnection::Options o;
    o.method = "GET";
    // Even the low-level connection refuses. connect fails and the status stays 0, meaning no HTTP
    // response was read.
    HttpConnection direct (disguised + "/v1/models", std::move (o));
    EXPECT_FALSE (direct.connect());
    EXPECT_EQ (direct.getStatusCode(), 0);

    // The client is shut down and released before the service is checked. An empty request list
    // then shows that none of the five paths reached the service.
    client->beginShutdown();
    client.reset();
    EXPECT_TRUE (service->getRequests().empty());
}

TEST (ServiceAddress, SignInRefusesAPlainAuthenticationAddress)
{
    LicenseManager plain;
    // Sign-in checks the authentication address too. Plain http ends in Failed with the shared
    // refusal message, while https goes on to wait for the browser.
    plain.setAuthConfig ("http://auth.example.com", "public-key");
    plain.signIn();
    EXPECT_EQ (plain.getState(), LicenseManager::AuthState::Failed);
    EXPECT_EQ (plain.getErrorMessage(), ServiceEndpoints::insecureAddressError ("http://auth.example.com"));

    LicenseManager secure;
    secure.setAuthConfig ("https://auth.example.com", "public-key");
    secure.signIn();
    EXPECT_EQ (secure.getState(), LicenseManager::AuthState::WaitingForBrowser);
}
