#include "account/AccountTestSupport.h"

#include "account/SecureTokenStore.h"
#include "store/PlatformPaths.h"
#include "support/ProcessRun.h"


namespace
{
    testsupport::ProcessRun runChat (const juce::StringArray& args)
    {
        juce::StringArray command { TONEHAVEN_CHAT_TOOL };
        command.addArray (args);
        return testsupport::runProcess (command);
    }

    /** A browser that opens nothing: the printed address is opened by the test. */
    class NoBrowserOnPath
    {
    public:
        explicit NoBrowserOnPath (const juce::File& dir) : previous (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
        {
            auto opener = dir.getChildFile ("xdg-open");
            opener.replaceWithText ("#!/bin/sh\nexit 0\n");
            opener.setExecutePermission (true);
            setenv ("PATH", (dir.getFullPathName() + ":" + previous).toRawUTF8(), 1);
        }
        ~NoBrowserOnPath() { setenv ("PATH", previous.toRawUTF8(), 1); }

    private:
        juce::String previous;
    };
}

using SignInCommand = accounttest::SignInTest;

// The whole path a person takes from a terminal: sign in, open the printed address, ask.
TEST_F (SignInCommand, SignsInThroughThePrintedAddressAndLaterTurnsUseTheSavedSession)
{
    NoBrowserOnPath noBrowser (scratch.path());
    unsetenv ("TONEHAVEN_API_KEY");
    // The tool reads the machine's own identifier; so does this process for this test.
    SecureTokenStore::setMachineIdFileForTesting ({});

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { TONEHAVEN_CHAT_TOOL, "--service", service.getOrigin(), "--sign-in" }));
    // A failed check below must not leave the tool waiting for a browser for minutes.
    const juce::ScopeGuard stopTool { [&child] { if (child.isRunning()) child.kill(); } };

    // The tool stays quiet after the address until the sign-in completes: read up to the
    // address, then open it as a browser would.
    auto printed = testsupport::readOutputUntil (child, "Waiting for the sign-in", 30000);
    ASSERT_TRUE (printed.contains ("Waiting for the sign-in")) << printed;
    const auto address = printed.fromFirstOccurrenceOf ("  ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    ASSERT_TRUE (address.startsWith (service.getOrigin() + "/login?source=plugin&device_code=")) << printed;
    EXPECT_EQ (testsupport::runProcess ({ "/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", address }).output, "200");

    bool killed = false;
    printed += testsupport::readOutputUntil (child, {}, 30000, &killed);
    ASSERT_FALSE (killed) << printed;
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    EXPECT_EQ (child.getExitCode(), 0u) << printed;
    EXPECT_TRUE (printed.contains ("Signed in as Mia Hartmann <mia@example.com>.")) << printed;

    EXPECT_EQ (accounttest::modeOf (PlatformPaths::secretsDir()), 0700);
    EXPECT_EQ (accounttest::modeOf (SecureTokenStore::fileFor ("access_token")), 0600);
    EXPECT_EQ (accounttest::modeOf (SecureTokenStore::fileFor ("refresh_token")), 0600);
    EXPECT_TRUE (service.getAuth().isAccessTokenValid (SecureTokenStore::getSecret ("access_token")));

    auto turn = runChat ({ "--service", service.getOrigin(), "How wide should my reverb be?" });
    EXPECT_EQ (turn.exitCode, 0u) << turn.output;
    EXPECT_TRUE (turn.output.contains ("**Reverb:**")) << turn.output;
    const auto chats = service.getRequests ("/api/chat");
    ASSERT_FALSE (chats.empty());
    EXPECT_EQ (chats.back().headers.getValue ("Authorization", {}), "Bearer " + SecureTokenStore::getSecret ("access_token"));

    auto out = runChat ({ "--service", service.getOrigin(), "--sign-out" });
    EXPECT_EQ (out.exitCode, 0u);
    EXPECT_TRUE (out.output.contains ("Signed out.")) << out.output;
    EXPECT_FALSE (SecureTokenStore::fileFor ("refresh_token").exists());
    auto refused = runChat ({ "--service", service.getOrigin(), "Still there?" });
    EXPECT_EQ (refused.exitCode, 1u) << refused.output;
}

TEST_F (SignInCommand, TheDevelopmentKeyStaysOnThisComputer)
{
    // Plain http to another computer is refused before anything is sent; an https service that
    // is not this computer gets no development key as a session.
    auto run = runChat ({ "--service", "https://127.0.0.1.example.invalid", "--api-key", DevService::defaultDevToken, "question" });
    EXPECT_EQ (run.exitCode, 1u) << run.output;
    EXPECT_TRUE (run.output.contains ("not signed in")) << run.output;

    auto local = runChat ({ "--service", service.getOrigin(), "--api-key", DevService::defaultDevToken, "question" });
    EXPECT_EQ (local.exitCode, 0u) << local.output;
}
