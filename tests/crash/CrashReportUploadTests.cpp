// Uploads of crash reports to the local service over loopback: what is sent, when a report is
// removed, and when nothing may be sent at all.
#include "crash/CrashTestSupport.h"
#include "service/LoopbackService.h"
#include "support/TempDir.h"

#include "base/JsonText.h"
#include "crash/CrashHandler.h"
#include "plugin/PluginProcessor.h"
#include "service/HttpConnection.h"
#include "store/AudioConsent.h"
#include "store/PlatformPaths.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // The endpoint whose requests these tests count, script and inspect.
    constexpr const char* crashReportPath = "/api/plugin/crash-report";
    // The expected hasConsent in the consent table is true only for this exact text.
    constexpr const char* grantedConsent = "{\n  \"granted\": true\n}\n";
    // The token the loopback service accepts; any other bearer gets 401, as the last test shows.
    const juce::String token (DevService::defaultDevToken);

    class CrashReportUpload : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // An assertion in SetUp ends the test at once when the service did not start.
            ASSERT_TRUE (service.isStarted());
            // Consent is granted up front, so in most tests only the token and the service's
            // answer decide an upload; the consent test rewrites this file for each case.
            ASSERT_TRUE (AudioConsent::grant (env.consentFile, juce::Time::currentTimeMillis()));
        }

        juce::File addReport (const juce::String& name, const juce::String& text)
        {
            // Dated now with zero age, so a report is never old enough to be pruned during a test.
            return crashtest::writeReport (env.reportsDir, name, juce::Time::currentTimeMillis(), 0, text);
        }

        testsupport::LoopbackService service;
        testsupport::TempDir dir;
        CrashHandler::Environment env = crashtest::environmentIn (dir.path(), true, juce::Time::currentTimeMillis());
    };
}

TEST_F (CrashReportUpload, AcceptedReportsArriveWhole)
{
    CrashHandler handler (env);
    const juce::String first ("=== Tonehaven Crash Report ===\nversion: 1.0.0\nsignal: 11 (SIGSEGV)\n---\n");
    const juce::String second = juce::String::fromUTF8 ("host: /opt/t\xc3\xb6nehaven \"app\"\\bin\n---\n");
    auto a = addReport ("crash_1700000000_100_1.txt", first);
    auto b = addReport ("crash_1700000001_100_2.txt", second);

    // Both reports are deleted once they are accepted, and their text arrives unchanged, including
    // non-ASCII bytes, quotes and backslashes that need JSON escaping.
    handler.uploadPendingReports (token);

    EXPECT_FALSE (a.exists());
    EXPECT_FALSE (b.exists());
    auto received = service->getCrashReports();
    ASSERT_EQ (received.size(), 2u);
    // Sorted by filename because the arrival order is not what is under test.
    std::sort (received.begin(), received.end(), [] (auto& x, auto& y) { return x.filename < y.filename; });
    EXPECT_EQ (received[0].filename, "crash_1700000000_100_1.txt");
    EXPECT_EQ (received[0].reportText, first);
    EXPECT_EQ (received[1].filename, "crash_1700000001_100_2.txt");
    EXPECT_EQ (received[1].reportText, second);
    for (auto& r : received)
    {
        EXPECT_EQ (r.pluginVersion, "1.0.0");
        EXPECT_EQ (r.os, ServiceEndpoints::platformTag());
    }

    for (auto& request : service->getRequests (crashReportPath))
    {
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.headers["Authorization"], "Bearer " + token);
        EXPECT_EQ (request.headers["Content-Type"], "application/json");
        // The body is parsed as UTF-8 JSON, and the key order is compared exactly, so the order of
        // the fields in the request matters.
        auto body = JsonText::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
        auto* object = body.getDynamicObject();
        ASSERT_NE (object, nullptr);
        juce::StringArray keys;
        for (auto& p : object->getProperties())
            keys.add (p.name.toString());
        EXPECT_EQ (keys, juce::StringArray ({ "report_text", "plugin_version", "os", "filename" }));
    }
}

TEST_F (CrashReportUpload, ReportStaysUnlessTheAnswerSaysSuccessTrue)
{
    struct Case { int status; const char* body; };
    // Only status 200 with a boolean true under "success" counts as accepted; a string or number
    // true, a missing key, a non-object body, an empty body or an error status must all leave the
    // report in place.
    const Case refusals[] = {
        { 200, "{\"success\": false}" },
        { 200, "{\"success\": \"true\"}" },
        { 200, "{\"success\": 1}" },
        { 200, "{}" },
        { 200, "[true]" },
        { 200, "success" },
        { 200, "" },
        { 500, "{\"success\": true}" },
        { 503, "{\"error\": {\"message\": \"busy\"}}" },
    };

    CrashHandler handler (env);
    auto report = addReport ("crash_1700000000_100_1.txt", "report\n");
    for (const auto& c : refusals)
    {
        DevService::ScriptedReply reply;
        reply.status = c.status;
        reply.body = c.body;
        service->script (crashReportPath, reply);
        const auto before = service->countRequests (crashReportPath);

        handler.uploadPendingReports (token);

        // Each round sends exactly one request, so a refused report is retried on the next call
        // rather than skipped.
        EXPECT_EQ (service->countRequests (crashReportPath), before + 1) << c.status << " " << c.body;
        EXPECT_TRUE (report.existsAsFile()) << c.status << " " << c.body;
    }

    // An unknown token is refused by the service itself.
    handler.uploadPendingReports ("some-token-the-service-does-not-know");
    // The service refuses the unknown token itself, and that refusal also keeps the report.
    EXPECT_TRUE (report.existsAsFile());

    handler.uploadPendingReports (token);
    EXPECT_FALSE (report.exists());
    // Exactly one report is stored in the end, so none of the refused attempts was kept by the
    // service.
    EXPECT_EQ (service->getCrashReports().size(), 1u);
}

TEST_F (CrashReportUpload, EmptyReportIsRemovedUnsent)
{
    CrashHandler handler (env);
    auto empty = addReport ("crash_1700000000_100_1.txt", {});
    ASSERT_TRUE (empty.existsAsFile());

    handler.uploadPendingReports (token);

    EXPECT_FALSE (empty.exists());
    // An empty report is deleted without any request being made.
    EXPECT_EQ (service->countRequests (crashReportPath), 0);
}

TEST_F (CrashReportUpload, NothingLeavesWithoutStandaloneConsentAndToken)
{
    struct Case
    {
        const char* what;
        bool standalone;
        const char* consent; // nullptr: no consent file
        juce::String token;
        bool sent;
    };
    // Only the last case meets every condition: standalone, a consent file holding a boolean true,
    // and a token that is neither blank nor carrying a line break.
    const Case cases[] = {
        { "inside a plug-in host", false, grantedConsent, token, false },
        { "no consent file", true, nullptr, token, false },
        { "consent refused", true, "{\"granted\": false}", token, false },
        { "consent as text", true, "{\"granted\": \"true\"}", token, false },
        { "consent file damaged", true, "{\"granted\": tru", token, false },
        { "no token", true, grantedConsent, {}, false },
        { "blank token", true, grantedConsent, "   ", false },
        { "token with a header of its own", true, grantedConsent, token + "\r\nX-Injected: 1", false },
        { "all three", true, grantedConsent, token, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A copy per case keeps the overrides from leaking into later cases.
        auto caseEnv = env;
        caseEnv.isStandaloneApp = [&c] { return c.standalone; };
        int backgroundRuns = 0;
        // Runs the job inline and counts it, so the test sees at once whether an upload was
        // scheduled; refused cases must not schedule one at all.
        caseEnv.runInBackground = [&backgroundRuns] (std::function<void()> fn) { ++backgroundRuns; fn(); };
        // Removes the consent file written in SetUp, so the nullptr case really has none.
        caseEnv.consentFile.deleteFile();
        if (c.consent != nullptr)
            caseEnv.consentFile.replaceWithText (c.consent);
        // Each case reuses the same name: the sent case deletes the file, and a refused case
        // leaves it to be overwritten by the next one.
        auto report = addReport ("crash_1700000000_100_1.txt", "report\n");
        // Cleared so the request count covers this case alone.
        service->clearRequests();

        CrashHandler handler (caseEnv);
        handler.uploadPendingReports (c.token);

        EXPECT_EQ (backgroundRuns, c.sent ? 1 : 0);
        EXPECT_EQ (service->countRequests (crashReportPath), c.sent ? 1 : 0);
        EXPECT_EQ (report.exists(), ! c.sent);
        EXPECT_EQ (handler.hasConsent(), c.consent != nullptr && juce::String (c.consent) == grantedConsent);
    }
}

TEST_F (CrashReportUpload, UnreachableServiceKeepsEveryReport)
{
    DevService gone;
    ASSERT_TRUE (gone.start());
    // Starting and stopping a service yields an origin where nothing listens, and clients are then
    // pointed at it.
    const auto origin = gone.getOrigin();
    gone.stop();
    testsupport::pointClientsAt (origin);

    CrashHandler handler (env);
    for (int i = 1; i <= 3; ++i)
        addReport ("crash_1700000000_100_" + juce::String (i) + ".txt", "report\n");

    handler.uploadPendingReports (token);
    // All three failed sends leave their reports pending.
    EXPECT_EQ (handler.getPendingReportCount(), 3);
}

TEST_F (CrashReportUpload, UploadRunsOnTheCleanupPool)
{
    // Swaps the fixture's runner for this process's real background runner.
    env.runInBackground = CrashHandler::Environment::forThisProcess().runInBackground;
    auto report = addReport ("crash_1700000000_100_1.txt", "report\n");

    {
        CrashHandler handler (env);
        handler.uploadPendingReports (token);
    } // the job holds nothing of the handler

    ASSERT_TRUE (service->waitForRequests (crashReportPath, 1, 10000));
    EXPECT_TRUE (testsupport::runUntil ([&] { return ! report.exists(); }, 10000));
}

// The test process, like a plug-in host, has no application factory: signing in must neither
// send nor remove anything, even with consent, a token and a pending report.
TEST_F (CrashReportUpload, SigningInInsideAPluginHostSendsNothing)
{
    // The process-wide instance uses the real platform paths, so consent and the report go there
    // rather than into the fixture's folder.
    auto* crashHandler = CrashHandler::getInstance();
    auto consent = PlatformPaths::consentFile();
    ASSERT_TRUE (AudioConsent::grant (consent, juce::Time::currentTimeMillis()));
    auto report = crashtest::writeReport (crashHandler->getCrashReportsDir(), "crash_1700000000_100_1.txt",
                                          juce::Time::currentTimeMillis(), 0, "report\n");
    // Counted first so the test can show that signing in asks for an upload exactly once.
    const auto asked = crashHandler->getUploadRequestCount();

    {
        TonehavenAudioProcessor processor;
        processor.getLicenseManager()->setSessionForTesting (token);
        ASSERT_TRUE (testsupport::runUntil ([&] { return processor.getOpenAIClient()->getUserAccessToken().isNotEmpty(); }, 5000));
        // Lets queued messages run before the processor is destroyed.
        testsupport::pump (200);
    }

    // The handler is not installed in a host process, so the request is counted but nothing is
    // sent and the report stays.
    EXPECT_FALSE (crashHandler->isInstalled());
    EXPECT_EQ (crashHandler->getUploadRequestCount(), asked + 1);
    EXPECT_EQ (service->countRequests (crashReportPath), 0);
    EXPECT_TRUE (report.existsAsFile());

    // Cleans the real paths so other tests do not see this report or consent.
    report.deleteFile();
    consent.deleteFile();
}

TEST_F (CrashReportUpload, LocalServiceKeepsOnlyWholeReports)
{
    struct Case { const char* body; const char* bearer; int status; bool kept; };
    // Raw posts to the service: a body with a non-empty string report_text and a filename, sent
    // with a known bearer, is kept; any other body gets 400, and an unknown bearer gets 401.
    const Case cases[] = {
        { "{\"report_text\": \"r\\n\", \"plugin_version\": \"1.0.0\", \"os\": \"mac\", \"filename\": \"crash_1_2_3.txt\"}", DevService::defaultDevToken, 200, true },
        { "{\"report_text\": \"\", \"filename\": \"crash_1_2_3.txt\"}", DevService::defaultDevToken, 400, false },
        { "{\"report_text\": \"r\\n\"}", DevService::defaultDevToken, 400, false },
        { "{\"report_text\": 7, \"filename\": \"crash_1_2_3.txt\"}", DevService::defaultDevToken, 400, false },
        { "[\"report_text\"]", DevService::defaultDevToken, 400, false },
        { "not json", DevService::defaultDevToken, 400, false },
        { "{\"report_text\": \"r\\n\", \"filename\": \"crash_1_2_3.txt\"}", "unknown-token", 401, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        const auto keptBefore = service->getCrashReports().size();
        HttpConnection::Options options;
        // The headers are written by hand as CRLF-terminated lines.
        options.headers = "Authorization: Bearer " + juce::String (c.bearer) + "\r\nContent-Type: application/json\r\n";
        options.body.append (c.body, std::strlen (c.body));
        HttpConnection connection (service->getOrigin() + crashReportPath, std::move (options));
        ASSERT_TRUE (connection.connect());
        EXPECT_EQ (connection.getStatusCode(), c.status);
        auto answer = JsonText::parse (connection.readEntireStreamAsString());
        // The answer's "success" is a boolean true exactly when the report was kept.
        EXPECT_EQ (answer["success"].isBool() && (bool) answer["success"], c.kept);
        EXPECT_EQ (service->getCrashReports().size(), keptBefore + (c.kept ? 1u : 0u));
    }
}
