#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

/** Knows whether this build is current. Every service client hands it the body of a 426 answer;
    the chat client reports effectiveReportedVersion() in its headers.

    Threading: a process-wide singleton. snapshot(), ingestHttp426() and the version getters may
    be called from any thread (state under one lock); listeners are called on the message thread. */
class UpdateChecker
{
public:
    static constexpr const char* buildVersion = "1.0.0";

    struct Snapshot
    {
        int status = 0; // 0 unknown, 1 up to date, 2 update recommended, 3 update required
        juce::String currentVersion { buildVersion };
        juce::String latestVersion;
        juce::String minimumVersion;
        juce::String downloadUrl;
        juce::String sha256;
        juce::int64 fileSize = 0;
        juce::String releaseNotesUrl;
        juce::String message;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void updateStateChanged (const Snapshot& snapshot) = 0;
    };

    static UpdateChecker* getInstance();

    Snapshot snapshot() const;

    /** A service request was refused with 426: its body carries the verdict, and an update is
        now required whatever the body says. */
    void ingestHttp426 (const juce::String& body);

    /** The user installed a newer build while this one stays loaded. */
    void markInstalledForCurrentSession (const juce::String& installedVersion);

    /** The version sent in X-Plugin-Version. */
    juce::String effectiveReportedVersion() const;

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Reads a verdict object of the version-check endpoint. */
    static Snapshot parseVerdict (const juce::var& verdict, const juce::String& platformTag);

private:
    UpdateChecker() = default;
    void publish (const Snapshot& s);

    mutable juce::CriticalSection lock;
    Snapshot current;
    std::atomic<bool> installedThisSession { false };
    juce::String installedVersion;
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
