#pragma once

#include <juce_core/juce_core.h>

/** Sends the crash reports in a folder to the service, one request per report.

    A report is removed only when the service answers with a JSON object whose "success" is
    true; every other answer keeps it for the next attempt. An empty report is removed unsent.
    Blocks for the network: call it on a background thread. */
namespace CrashReportUploader
{
    /** Reports larger than this are not sent (a real one is a few hundred bytes); they stay
        until pruning removes them. */
    constexpr juce::int64 maxReportBytes = 256 * 1024;

    struct Outcome
    {
        int sent = 0;        // requests that got an answer
        int removed = 0;     // reports removed: accepted by the service, or empty
        bool unreachable = false; // a request got no answer; later reports were not tried
    };

    /** Sends every report in folder to endpointUrl with this bearer token. Stops at the first
        request that gets no answer at all (the remaining ones would only wait for the same
        time-out) and between reports once shouldStop returns true. */
    Outcome uploadAll (const juce::File& folder, const juce::String& endpointUrl, const juce::String& accessToken,
                       const std::function<bool()>& shouldStop);

    /** The request body for one report. */
    juce::String requestBody (const juce::String& reportText, const juce::String& fileName);
}
