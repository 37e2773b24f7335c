/*
 * Holds the process's update verdict and refreshes it from the version-check service. probeAsync
 * and a four-hourly timer call startProbe, which runs fetchVerdict on a worker and posts the
 * parsed Snapshot back to the message thread. 426 refusals reach ingestHttp426 through the hooks
 * that connectClients installs. applySnapshot stores the verdict under the lock and tells the
 * listeners. The shared alive flag, cleared by the destructor, makes queued callbacks drop their
 * work. installedThisSession pins the status at 1 once a newer build is installed.
 */
#include "update/UpdateChecker.h"

#include "base/JsonText.h"
#include "base/SharedWorkerServices.h"
#include "base/Utf8Text.h"
#include "service/ClientVersionHooks.h"
#include "service/HttpConnection.h"
#include "service/ServiceEndpoints.h"

#include <cmath>

namespace
{
    juce::String textOf (const juce::var& v)
    {
        // Only string values count; numbers and objects become empty.
        return v.isString() ? v.toString() : juce::String();
    }

    /** A size no file can have (beyond 64 bits, not finite) is none: converting it would be
        undefined, and the framework's digit reader wraps round. */
    juce::int64 sizeOf (const juce::var& v)
    {
        if (v.isInt() || v.isInt64())
            return (juce::int64) v;
        if (v.isDouble())
        {
            const auto d = (double) v;
            // 9.0e18 is just under the int64 limit (about 9.22e18), so the cast stays in range.
            return std::isfinite (d) && std::abs (d) < 9.0e18 ? (juce::int64) d : 0;
        }
        if (v.isString())
        {
            const auto text = v.toString().trim();
            // Counts digits after any leading minus signs. Up to 18 digits always fit in int64,
            // and longer runs give 0 rather than a wrapped value. Example: '123' gives 123; a
            // 19-digit string gives 0.
            const auto digits = text.trimCharactersAtStart ("-").initialSectionContainingOnly ("0123456789");
            return digits.length() <= 18 ? text.getLargeIntValue() : 0;
        }
        return 0;
    }

    bool isObject (const juce::var& v)
    {
        // juce::var calls arrays objects too
        return v.getDynamicObject() != nullptr;
    }
}

// Fires on the message thread and defers to runScheduledCheck.
struct UpdateChecker::ScheduleTimer final : juce::Timer
{
    explicit ScheduleTimer (UpdateChecker& c) : checker (c) {}
    void timerCallback() override { checker.runScheduledCheck(); }
    UpdateChecker& checker;
};

UpdateChecker* UpdateChecker::getInstance()
{
    // A function-local static: built on the first call with thread-safe initialisation.
    static UpdateChecker instance;
    return &instance;
}

void UpdateChecker::connectClients()
{
    // The hooks look up getInstance() on each call rather than holding a pointer.
    ClientVersionHooks::install ([] { return getInstance()->effectiveReportedVersion(); },
                                 [] (const juce::String& body) { getInstance()->ingestHttp426 (body); });
}

UpdateChecker::UpdateChecker() = default;

UpdateChecker::~UpdateChecker()
{
    // Pending worker tasks and posted callbacks each hold a copy of this flag and drop their work
    // once it is false.
    alive->store (false);
}

UpdateChecker::Snapshot UpdateChecker::snapshot() const
{
    const juce::ScopedLock l (lock);
    return current;
}

UpdateChecker::Snapshot UpdateChecker::parseVerdict (const juce::String& body, const juce::String& ownVersion)
{
    return parseVerdict (body, ownVersion, ServiceEndpoints::platformTag());
}

UpdateChecker::Snapshot UpdateChecker::parseVerdict (const juce::String& body, const juce::String& ownVersion,
                                                     const juce::String& platformTag)
{
    Snapshot s;
    s.currentVersion = ownVersion;

    const auto root = JsonText::parse (body);
    // isObject also accepts arrays, so arrays are ruled out separately.
    if (! isObject (root) || root.isArray())
        return s;

    // A refusal carries the verdict inside its "error" object.
    const bool isErrorBody = root.hasProperty ("error");
    // When 'error' is present but is not an object, the root is read instead.
    const auto v = isObject (root["error"]) ? root["error"] : root;

    const auto status = textOf (v["status"]), type = textOf (v["type"]);
    // Worked cases: {"status":"update_recommended"} gives 2; {"error":{"type":"update_required"}}
    // gives 3; {"error":{"message":"x"}} gives 0; {} gives 1.
    if (status == "update_required" || type == "update_required")
        s.status = 3;
    else if (status == "update_recommended")
        s.status = 2;
    else if (isErrorBody && ! v.hasProperty ("status"))
        s.status = 0; // an error that says nothing about versions is no verdict
    else
        s.status = 1;

    if (auto current = textOf (v["current_version"]); current.isNotEmpty())
        s.currentVersion = current;
    s.latestVersion = textOf (v["latest_version"]);
    s.minimumVersion = textOf (v["minimum_version"]);
    s.releaseNotesUrl = textOf (v["release_notes_url"]);
    s.message = textOf (v["message"]);
    s.downloadUrl = textOf (v["download_url"]);
    s.sha256 = textOf (v["sha256"]);
    s.signature = textOf (v["signature"]);
    s.fileSize = sizeOf (v["file_size"]);

    const auto platforms = v["platforms"];
    // The block for platformTag overrides a top-level download field only where the block has a
    // non-empty value or a positive size.
    if (isObject (platforms) && ! platforms.isArray() && platformTag.isNotEmpty())
    {
        const auto platform = platforms[juce::Identifier (platformTag)];
        if (isObject (platform) && ! platform.isArray())
        {
            if (auto url = textOf (platform["url"]); url.isNotEmpty())
                s.downloadUrl = url;
            if (auto digest = textOf (platform["sha256"]); digest.isNotEmpty())
                s.sha256 = digest;
            if (auto signature = textOf (platform["signature"]); signature.isNotEmpty())
                s.signature = signature;
            if (auto size = sizeOf (platform["size"]); size > 0)
                s.fileSize = size;
        }
    }
    return s;
}

juce::String UpdateChecker::versionCheckUrl (const juce::String& reportedVersion)
{
    // Both query values are percent-escaped.
    return ServiceEndpoints::join (ServiceEndpoints::webOrigin(), ServiceEndpoints::versionCheckPath)
           + "?version=" + juce::URL::addEscapeChars (reportedVersion, true)
           + "&os=" + juce::URL::addEscapeChars (ServiceEndpoints::platformTag(), true);
}

std::optional<UpdateChecker::Snapshot> UpdateChecker::fetchVerdict (const juce::String& reportedVersion, juce::String* error)
{
    HttpConnection::Options options;
    options.method = "GET";
    options.timeoutMs = probeTimeoutMs;
    options.headers = "User-Agent: Tonehaven/" + juce::String (buildVersion) + "\r\n";

    const auto url = versionCheckUrl (reportedVersion);
    HttpConnection connection (url, std::move (options));
    if (! connection.connect())
    {
        if (error != nullptr)
            *error = ServiceEndpoints::isSecureAddress (url) ? "Couldn't reach the version check at " + ServiceEndpoints::webOrigin()
                                                            : ServiceEndpoints::insecureAddressError (url);
        return std::nullopt;
    }

    // The verdict is read whatever the status: a refusal carries one too.
    const auto status = connection.getStatusCode();
    const auto body = Utf8Text::readAll (connection);
    auto verdict = parseVerdict (body, reportedVersion);
    // Status 0 means the body held no usable verdict, so it counts as no answer.
    if (verdict.status == 0)
    {
        if (error != nullptr)
            *error = "The version check gave no verdict (status " + juce::String (status) + ")";
        return std::nullopt;
    }
    return verdict;
}

void UpdateChecker::probeAsync()
{
    // The exchange lets only the first call create the timer. The schedule is not started when an
    // install was already recorded.
    if (! probeStarted.exchange (true))
    {
        timer = std::make_unique<ScheduleTimer> (*this);
        if (! installedThisSession.load())
            timer->startTimer (checkIntervalMs);
        startProbe();
        return;
    }
    // Later calls probe again only while no verdict has been applied.
    if (snapshot().status == 0)
        startProbe();
}

void UpdateChecker::runScheduledCheck()
{
    // Once the status is 3, the timer keeps firing but no longer probes.
    if (snapshot().status == 3)
        return;
    startProbe();
}

bool UpdateChecker::isScheduleRunning() const
{
    return timer != nullptr && timer->isTimerRunning();
}

void UpdateChecker::startProbe()
{
    // After an install no probe runs, so no later answer can raise the status again.
    if (installedThisSession.load())
        return;
    // The lambdas copy the shared flag, so the flag outlives this checker.
    auto flag = alive;
    SharedWorkerServices::runCleanup ([this, flag]
    {
        if (! flag->load())
            return;
        // No answer leaves the last verdict as it was. Only captured values are used from
        // here on: the checker may be gone by the time the answer is in.
        if (auto verdict = fetchVerdict (buildVersion))
            juce::MessageManager::callAsync ([this, flag, s = *verdict]
            {
                if (flag->load())
                    applySnapshot (s);
            });
    });
}

void UpdateChecker::ingestHttp426 (const juce::String& body)
{
    auto s = parseVerdict (body, buildVersion);
    // Forced to 3 whatever the body says, even when it parses to 0.
    s.status = 3;
    postSnapshot (s);
}

void UpdateChecker::postSnapshot (const Snapshot& s)
{
    auto flag = alive;
    juce::MessageManager::callAsync ([this, flag, s]
    {
        if (flag->load())
            applySnapshot (s);
    });
}

void UpdateChecker::applySnapshot (Snapshot s)
{
    // An install this session turns any incoming status into 1.
    if (installedThisSession.load())
        s.status = 1;
    {
        const juce::ScopedLock l (lock);
        current = s;
    }
    // Listeners are called after the lock is released.
    listeners.call ([&s] (Listener& l) { l.updateStateChanged (s); });
}

void UpdateChecker::markInstalledForCurrentSession (const juce::String& version)
{
    {
        const juce::ScopedLock l (lock);
        installedVersion = version.trim();
    }
    // The version is stored before the flag is raised, so a reader that sees the flag and takes
    // the lock also sees the version.
    installedThisSession.store (true);

    auto settle = [this]
    {
        auto s = snapshot();
        s.status = 1;
        applySnapshot (s);
        if (timer != nullptr)
            timer->stopTimer();
    };
    // On the message thread it settles at once. Elsewhere it is posted there, because
    // applySnapshot and the timer belong to that thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return settle();

    auto flag = alive;
    juce::MessageManager::callAsync ([flag, settle]
    {
        if (flag->load())
            settle();
    });
}

juce::String UpdateChecker::effectiveReportedVersion() const
{
    if (! installedThisSession.load())
        return buildVersion;

    const juce::ScopedLock l (lock);
    // Order of preference: the recorded installed version, then the latest version from the last
    // verdict, then this build's own version.
    if (installedVersion.isNotEmpty())
        return installedVersion;
    if (current.latestVersion.isNotEmpty())
        return current.latestVersion;
    return buildVersion;
}

void UpdateChecker::addListener (Listener* l)    { listeners.add (l); }
void UpdateChecker::removeListener (Listener* l) { listeners.remove (l); }
