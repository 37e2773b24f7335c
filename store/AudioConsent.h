#pragma once

#include <juce_core/juce_core.h>

/** The user's agreement to send audio to the service, recorded at sign-in. Without it audio
    attachments are not taken and crash reports are not sent.

    The file is a JSON object {"granted": bool, "granted_time": ms, "version": 1}; anything else
    (missing, damaged, "granted" not true) counts as no agreement. Any thread. */
namespace AudioConsent
{
    bool isGranted (const juce::File& consentFile);
    /** Records the agreement; false, with any earlier file left as it was, when it cannot be written. */
    bool grant (const juce::File& consentFile, juce::int64 nowMs);
}
