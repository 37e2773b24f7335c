#include "update/UpdateChecker.h"

#include "service/JsonText.h"
#include "service/ServiceEndpoints.h"

UpdateChecker* UpdateChecker::getInstance()
{
    static UpdateChecker instance;
    return &instance;
}

UpdateChecker::Snapshot UpdateChecker::snapshot() const
{
    const juce::ScopedLock l (lock);
    return current;
}

UpdateChecker::Snapshot UpdateChecker::parseVerdict (const juce::var& v, const juce::String& platformTag)
{
    Snapshot s;
    auto statusText = (v.hasProperty ("status") ? v["status"] : v["type"]).toString().trim().toLowerCase();
    if (statusText == "required" || statusText == "update_required" || statusText == "3")
        s.status = 3;
    else if (statusText == "recommended" || statusText == "update_recommended" || statusText == "2")
        s.status = 2;
    else if (statusText == "current" || statusText == "up_to_date" || statusText == "ok" || statusText == "1")
        s.status = 1;

    if (v.hasProperty ("current_version"))
        s.currentVersion = v["current_version"].toString();
    s.latestVersion = v["latest_version"].toString();
    s.minimumVersion = v["minimum_version"].toString();
    s.downloadUrl = v["download_url"].toString();
    s.sha256 = v["sha256"].toString();
    s.fileSize = (juce::int64) v["file_size"];
    s.releaseNotesUrl = v["release_notes_url"].toString();
    s.message = v["message"].toString();

    auto platform = v["platforms"][juce::Identifier (platformTag)];
    if (platform.isObject())
    {
        if (platform.hasProperty ("url"))
            s.downloadUrl = platform["url"].toString();
        if (platform.hasProperty ("sha256"))
            s.sha256 = platform["sha256"].toString();
        if ((juce::int64) platform["size"] > 0)
            s.fileSize = (juce::int64) platform["size"];
    }
    return s;
}

void UpdateChecker::ingestHttp426 (const juce::String& body)
{
    auto s = parseVerdict (JsonText::parse (body), ServiceEndpoints::platformTag());
    s.status = 3;
    publish (s);
}

void UpdateChecker::markInstalledForCurrentSession (const juce::String& version)
{
    {
        const juce::ScopedLock l (lock);
        installedVersion = version;
    }
    installedThisSession.store (true);
}

juce::String UpdateChecker::effectiveReportedVersion() const
{
    if (! installedThisSession.load())
        return buildVersion;

    const juce::ScopedLock l (lock);
    if (installedVersion.isNotEmpty())
        return installedVersion;
    if (current.latestVersion.isNotEmpty())
        return current.latestVersion;
    return buildVersion;
}

void UpdateChecker::addListener (Listener* l)    { listeners.add (l); }
void UpdateChecker::removeListener (Listener* l) { listeners.remove (l); }

void UpdateChecker::publish (const Snapshot& s)
{
    {
        const juce::ScopedLock l (lock);
        current = s;
    }

    auto flag = alive;
    juce::MessageManager::callAsync ([this, flag, s]
    {
        if (flag->load())
            listeners.call ([&s] (Listener& l) { l.updateStateChanged (s); });
    });
}
