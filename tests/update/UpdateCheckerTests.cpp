/*
 * Tests UpdateChecker and InstalledPluginVersion. The first group covers pure parsing:
 * parseVerdict turning a version-check body into a Snapshot, version comparison, and reading a
 * short version out of property-list text or a built bundle. The others drive the checker's state
 * through ingestHttp426, markInstalledForCurrentSession and probeAsync against a LoopbackService.
 * Listeners are told asynchronously, so each test pumps the message loop with runUntil or pump
 * before reading what Recorder saw. The status values these cases pin down are 0 for no verdict, 1
 * for up to date, 2 for update recommended and 3 for update required.
 */
#include "service/LoopbackService.h"
#include "support/MessageLoop.h"
#include "update/InstalledPluginVersion.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

namespace
{
    // Keeps every snapshot a listener is given, in order, so tests can count notifications and
    // check the last state.
    struct Recorder final : UpdateChecker::Listener
    {
        void updateStateChanged (const UpdateChecker::Snapshot& s) override
        {
            // The flag is OR-ed, so a single call off the message thread keeps it true for the
            // rest of the test.
            offMessageThread |= ! juce::MessageManager::getInstance()->isThisTheMessageThread();
            seen.push_back (s);
        }
        std::vector<UpdateChecker::Snapshot> seen;
        bool offMessageThread = false;
    };
}

TEST (UpdateVerdict, ReadsStatusFieldsAndThePlatformBlock)
{
    struct Case
    {
        const char* body;
        int status;
        const char* current;
        const char* latest;
        const char* minimum;
        const char* url;
        const char* sha;
        juce::int64 size;
    };
    // Every row is parsed with "1.0.0" as the fallback current version and "linux" as the
    // platform. Either "status" or "type" names the verdict, and a non-string current_version such
    // as 7 keeps the fallback. file_size may be a number or a numeric string, while booleans and
    // values no file can have give 0. In the linux block, a non-empty url replaces the top-level
    // url and sha256, and a nonzero size replaces file_size; an empty url keeps the top-level link
    // but still takes size 20. A block that is not an object is ignored.
    const Case cases[] = {
        { "{\"status\": \"ok\"}", 1, "1.0.0", "", "", "", "", 0 },
        { "{}", 1, "1.0.0", "", "", "", "", 0 },
        { "not json", 0, "1.0.0", "", "", "", "", 0 },
        { "[1, 2]", 0, "1.0.0", "", "", "", "", 0 },
        { "{\"status\": \"update_recommended\", \"latest_version\": \"1.1.0\"}", 2, "1.0.0", "1.1.0", "", "", "", 0 },
        { "{\"type\": \"update_required\", \"current_version\": \"0.9.0\"}", 3, "0.9.0", "", "", "", "", 0 },
        { "{\"status\": \"update_required\", \"current_version\": 7}", 3, "1.0.0", "", "", "", "", 0 },
        // A refusal body: everything is read from the inner "error" object.
        { "{\"error\": {\"type\": \"update_required\", \"minimum_version\": \"1.2.0\"}}", 3, "1.0.0", "", "1.2.0", "", "", 0 },
        // An error body that says nothing about versions is no verdict, not "up to date".
        { "{\"error\": {\"message\": \"Internal error\", \"type\": \"server_error\"}}", 0, "1.0.0", "", "", "", "", 0 },
        { "{\"error\": \"Service unavailable\"}", 0, "1.0.0", "", "", "", "", 0 },
        { "{\"file_size\": \"1048576\"}", 1, "1.0.0", "", "", "", "", 1048576 },
        { "{\"file_size\": 2048.0}", 1, "1.0.0", "", "", "", "", 2048 },
        { "{\"file_size\": true}", 1, "1.0.0", "", "", "", "", 0 },
        // sizes no file can have
        { "{\"file_size\": 1e300}", 1, "1.0.0", "", "", "", "", 0 },
        { "{\"file_size\": \"-9223372036854775808\"}", 1, "1.0.0", "", "", "", "", 0 },
        { "{\"file_size\": \"123456789012345678901\"}", 1, "1.0.0", "", "", "", "", 0 },
        { "{\"download_url\": \"https://a/x.tar.gz\", \"sha256\": \"aa\", \"file_size\": 10,"
          " \"platforms\": {\"linux\": {\"url\": \"https://b/y.tar.gz\", \"sha256\": \"bb\", \"size\": 0}}}",
          1, "1.0.0", "", "", "https://b/y.tar.gz", "bb", 10 },
        { "{\"download_url\": \"https://a/x.tar.gz\", \"sha256\": \"aa\", \"file_size\": 10,"
          " \"platforms\": {\"linux\": {\"url\": \"\", \"size\": \"20\"}, \"mac\": {\"url\": \"https://m/z.pkg\"}}}",
          1, "1.0.0", "", "", "https://a/x.tar.gz", "aa", 20 },
        { "{\"download_url\": 5, \"platforms\": {\"linux\": \"https://b/y.tar.gz\"}}", 1, "1.0.0", "", "", "", "", 0 },
    };
    for (auto& c : cases)
    {
        const auto s = UpdateChecker::parseVerdict (c.body, "1.0.0", "linux");
        // Labels any failing expectation below with the body that produced it.
        SCOPED_TRACE (c.body);
        EXPECT_EQ (s.status, c.status);
        EXPECT_EQ (s.currentVersion, c.current);
        EXPECT_EQ (s.latestVersion, c.latest);
        EXPECT_EQ (s.minimumVersion, c.minimum);
        EXPECT_EQ (s.downloadUrl, c.url);
        EXPECT_EQ (s.sha256, c.sha);
        EXPECT_EQ (s.fileSize, c.size);
    }

    // The platform block is the configured platform's: "mac" on macOS builds.
    const auto mac = UpdateChecker::parseVerdict ("{\"platforms\": {\"mac\": {\"url\": \"https://m/z.pkg\", \"signature\": \"c2ln\"}}}", "1.0.0", "mac");
    // With "mac" as the platform, the mac block supplies the url and also the signature field.
    EXPECT_EQ (mac.downloadUrl, "https://m/z.pkg");
    EXPECT_EQ (mac.signature, "c2ln");
}

TEST (UpdateVerdict, ComparesVersionsByTheirFirstThreeNumbers)
{
    struct Case { const char* a; const char* b; int sign; };
    // Missing parts count as zero, so "2.0" equals "2.0.0" and "" equals "0.0.0". Numbers compare
    // numerically, so 10 beats 9, and surrounding spaces are ignored. A fourth number and any text
    // after the digits are dropped, so "1.2rc1" equals "1.2.0".
    const Case cases[] = {
        { "2.0", "2.0.0", 0 },      { "1.10.0", "1.9.5", 1 },  { "1.9.5", "1.10.0", -1 },
        { " 1.2.3 ", "1.2.3", 0 },  { "1.2.3.9", "1.2.3", 0 }, { "1.2.0 (beta)", "1.2.0", 0 },
        { "1.2rc1", "1.2.0", 0 },   { "", "0.0.0", 0 },        { "2", "1.99.99", 1 },
        { "1.0.0", "1.0.1", -1 },   { "10.0.0", "9.0.0", 1 },
    };
    for (auto& c : cases)
    {
        const auto r = InstalledPluginVersion::compare (c.a, c.b);
        // Only the sign of compare's result is checked, so any positive or negative magnitude
        // passes.
        EXPECT_EQ ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST (UpdateVerdict, ReadsTheShortVersionOfAPropertyList)
{
    struct Case { const char* text; const char* version; };
    // Values are trimmed, and two-part versions like "3.1" are kept as written. In well-formed
    // text the key must be followed directly by a string, and an empty string gives an empty
    // result without scanning further. Otherwise the raw text is scanned for a dotted version: the
    // integer 4 and "v12" are passed over in favour of "4.0.0" and "5.6.7".
    const Case cases[] = {
        { "<plist><dict><key>CFBundleName</key><string>T</string><key>CFBundleShortVersionString</key><string> 2.0.1 </string></dict></plist>", "2.0.1" },
        { "<dict><key>CFBundleShortVersionString</key><string>3.1</string></dict>", "3.1" },
        // The key must be followed directly by a string; otherwise the raw text decides.
        { "<plist><dict><key>CFBundleShortVersionString</key><integer>4</integer><string>4.0.0</string></dict></plist>", "4.0.0" },
        { "<plist><dict><key>CFBundleShortVersionString</key><string></string></dict></plist>", "" },
        // Not well-formed: the raw text is scanned.
        { "<plist><dict><key>CFBundleShortVersionString</key><string>1.4.2</string></dict", "1.4.2" },
        { "CFBundleShortVersionString = v12 or 5.6.7;", "5.6.7" },
        { "nothing here", "" },
        { "", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (InstalledPluginVersion::parseShortVersion (c.text), c.version) << c.text;

    // The text versionFileText writes must read back as the same version.
    EXPECT_EQ (InstalledPluginVersion::parseShortVersion (InstalledPluginVersion::versionFileText ("1.2.3")), "1.2.3");
}

TEST (UpdateVerdict, TheBuiltBundleAndAppCarryTheBuildVersion)
{
    // TONEHAVEN_VST3_BUNDLE_PATH is supplied by the build and points at the freshly built VST3
    // bundle.
    const juce::File bundle (TONEHAVEN_VST3_BUNDLE_PATH);
    EXPECT_EQ (InstalledPluginVersion::readVersion (bundle), UpdateChecker::buildVersion);
    // bundleContaining climbs from a binary inside the bundle back to the bundle directory itself.
    EXPECT_EQ (InstalledPluginVersion::bundleContaining (bundle.getChildFile ("Contents/x86_64-linux/Tonehaven.so")), bundle);

    // The standalone app sits in a "Standalone" directory beside the bundle's parent. Since it is
    // not inside a bundle, bundleContaining returns the app path unchanged.
    const auto app = bundle.getParentDirectory().getSiblingFile ("Standalone").getChildFile ("Tonehaven");
    EXPECT_EQ (InstalledPluginVersion::readVersion (app), UpdateChecker::buildVersion);
    EXPECT_EQ (InstalledPluginVersion::bundleContaining (app), app);

    // Bundle suffixes are matched without regard to case and only as the final extension, so
    // ".vst3.bak" and a bare "vst3" are rejected.
    for (auto* name : { "Tonehaven.vst3", "X.COMPONENT", "a.aaxplugin", "b.appex", "C.app" })
        EXPECT_TRUE (InstalledPluginVersion::isPluginBundleName (name)) << name;
    for (auto* name : { "Tonehaven.so", "vst3", "Tonehaven.vst3.bak" })
        EXPECT_FALSE (InstalledPluginVersion::isPluginBundleName (name)) << name;
}

TEST (UpdateCheckerState, A426RequiresAnUpdateUntilAnInstallIsMarked)
{
    UpdateChecker checker;
    Recorder recorder;
    checker.addListener (&recorder);
    EXPECT_EQ (checker.effectiveReportedVersion(), UpdateChecker::buildVersion);

    // A 426 refusal body is read from its inner "error" object, but the current version stays the
    // build's own version.
    checker.ingestHttp426 ("{\"error\": {\"type\": \"update_required\", \"minimum_version\": \"1.2.0\", \"latest_version\": \"1.3.0\"}}");
    // The listener is told asynchronously, so the test pumps messages until the first notification
    // lands.
    ASSERT_TRUE (testsupport::runUntil ([&] { return ! recorder.seen.empty(); }));
    EXPECT_EQ (checker.snapshot().status, 3);
    EXPECT_EQ (checker.snapshot().minimumVersion, "1.2.0");
    EXPECT_EQ (checker.snapshot().currentVersion, UpdateChecker::buildVersion);

    // A refusal whose body is not even JSON still requires the update.
    checker.ingestHttp426 ("<html>Upgrade Required</html>");
    // Even a refusal body that is not JSON leaves the status at required and still notifies
    // listeners.
    ASSERT_TRUE (testsupport::runUntil ([&] { return recorder.seen.size() == 2; }));
    EXPECT_EQ (checker.snapshot().status, 3);

    // Marking an install trims the version, switches to up to date at once (checked with no
    // pumping) and notifies listeners a third time.
    checker.markInstalledForCurrentSession (" 1.3.0 ");
    EXPECT_EQ (checker.snapshot().status, 1);
    EXPECT_EQ (recorder.seen.size(), 3u);
    EXPECT_EQ (checker.effectiveReportedVersion(), "1.3.0");

    // Once an install is marked, a later 426 changes nothing; the 100 ms pump gives any queued
    // update the chance to show up.
    checker.ingestHttp426 ("{\"error\": {\"type\": \"update_required\"}}");
    testsupport::pump (100);
    EXPECT_EQ (checker.snapshot().status, 1);
    EXPECT_EQ (checker.effectiveReportedVersion(), "1.3.0");
    EXPECT_FALSE (recorder.offMessageThread);
    checker.removeListener (&recorder);
}

TEST (UpdateCheckerState, AnInstallWithoutAKnownVersionReportsTheLatestOne)
{
    UpdateChecker checker;
    // The two-argument parseVerdict call relies on the default platform argument.
    checker.applySnapshot (UpdateChecker::parseVerdict ("{\"status\": \"update_required\", \"latest_version\": \"2.1.0\"}", "1.0.0"));
    // Called from a worker thread with no version, so the change reaches the snapshot only after
    // the message loop runs. The reported version then falls back to the verdict's latest_version.
    std::thread ([&] { checker.markInstalledForCurrentSession ({}); }).join();
    ASSERT_TRUE (testsupport::runUntil ([&] { return checker.snapshot().status == 1; }));
    EXPECT_EQ (checker.effectiveReportedVersion(), "2.1.0");
}

TEST (UpdateCheckerProbe, AsksTheServiceOnceOpenedAndOnScheduleUnlessRequired)
{
    testsupport::LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    UpdateChecker checker;
    Recorder recorder;
    checker.addListener (&recorder);

    checker.probeAsync();
    EXPECT_TRUE (checker.isScheduleRunning());
    // The interval is four hours: 4 × 3600 × 1000 = 14,400,000 ms.
    EXPECT_EQ (UpdateChecker::checkIntervalMs, 4 * 3600 * 1000);
    // The first probe goes over the network to the loopback service, so it is given up to ten
    // seconds.
    ASSERT_TRUE (testsupport::runUntil ([&] { return ! recorder.seen.empty(); }, 10000));
    EXPECT_EQ (checker.snapshot().status, 1);
    EXPECT_FALSE (recorder.offMessageThread);

    const auto requests = service->getRequests ("/api/plugin/version-check");
    ASSERT_EQ (requests.size(), 1u);
    // A known verdict: opening another window asks nothing.
    checker.probeAsync();
    testsupport::pump (200);
    EXPECT_EQ (service->countRequests ("/api/plugin/version-check"), 1);

    // A scheduled check asks again even though a verdict is known, producing a second request and
    // a second notification.
    checker.runScheduledCheck();
    ASSERT_TRUE (service->waitForRequests ("/api/plugin/version-check", 2, 5000));
    ASSERT_TRUE (testsupport::runUntil ([&] { return recorder.seen.size() == 2; }, 5000));

    // Once an update is required the schedule leaves the service alone.
    checker.ingestHttp426 ("{}");
    ASSERT_TRUE (testsupport::runUntil ([&] { return checker.snapshot().status == 3; }));
    testsupport::pump (300);
    const auto before = service->countRequests ("/api/plugin/version-check");
    // With status required, the scheduled check sends nothing; the request count is compared
    // before and after with pumping on both sides.
    checker.runScheduledCheck();
    testsupport::pump (300);
    EXPECT_EQ (service->countRequests ("/api/plugin/version-check"), before);

    checker.markInstalledForCurrentSession ("1.1.0");
    // Marking the install stops the periodic schedule.
    EXPECT_FALSE (checker.isScheduleRunning());
    checker.removeListener (&recorder);
}

TEST (UpdateCheckerProbe, SendsThisBuildsVersionAndPlatformAndIgnoresFailures)
{
    testsupport::LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    UpdateChecker checker;
    // The scripted 500 answers only the next request, so the second probe gets the service's
    // default reply, which reads as up to date.
    service->script ("/api/plugin/version-check", DevService::ScriptedReply::withStatus (500));
    checker.probeAsync();
    ASSERT_TRUE (service->waitForRequests ("/api/plugin/version-check", 1, 5000));
    testsupport::pump (300);
    // A server error is no verdict: the status stays unknown, and the next opening asks again.
    EXPECT_EQ (checker.snapshot().status, 0);

    checker.probeAsync();
    ASSERT_TRUE (service->waitForRequests ("/api/plugin/version-check", 2, 5000));
    ASSERT_TRUE (testsupport::runUntil ([&] { return checker.snapshot().status == 1; }, 5000));
    // The query carries the given version and ServiceEndpoints::platformTag() as os.
    EXPECT_EQ (UpdateChecker::versionCheckUrl ("1.0.0"),
               service->getOrigin() + "/api/plugin/version-check?version=1.0.0&os=" + ServiceEndpoints::platformTag());
}

TEST (UpdateCheckerProbe, BytesThatAreNotUtf8InTheAnswerReadAsReplacementCharacters)
{
    testsupport::LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    DevService::ScriptedReply reply;
    reply.body = "{\"status\": \"update_recommended\", \"latest_version\": \"1.1.0\", \"message\": \"New\xff \xe2\x80\"}";
    service->script ("/api/plugin/version-check", reply);

    // fetchVerdict runs synchronously and returns an empty optional when there is no verdict; here
    // one is required.
    const auto verdict = UpdateChecker::fetchVerdict ("1.0.0");
    ASSERT_TRUE (verdict.has_value());
    EXPECT_EQ (verdict->status, 2);
    EXPECT_EQ (verdict->latestVersion, "1.1.0");
    // Invalid bytes are turned into replacement characters while decoding, so the rest of the JSON
    // still parses and status and latest_version come through.
    EXPECT_EQ (verdict->message, juce::String::fromUTF8 ("New\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd"));
}
