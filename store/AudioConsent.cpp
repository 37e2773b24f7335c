/*
 * Reads and writes the consent file as a JSON object. isGranted() accepts only a boolean true
 * under "granted", so a string "true" or the number 1 counts as no agreement. grant() creates the
 * parent folder before writing the flag, time and version.
 */
#include "store/AudioConsent.h"

#include "base/JsonFiles.h"
#include "store/PlatformPaths.h"

namespace AudioConsent
{
    bool isGranted (const juce::File& consentFile)
    {
        const auto value = JsonFiles::readObject (consentFile);
        if (auto* object = value.getDynamicObject())
        {
            const auto granted = object->getProperty ("granted");
            return granted.isBool() && static_cast<bool> (granted);
        }
        return false;
    }

    bool grant (const juce::File& consentFile, juce::int64 nowMs)
    {
        if (! PlatformPaths::ensureDirectory (consentFile.getParentDirectory()))
            return false;
        auto* object = new juce::DynamicObject();
        object->setProperty ("granted", true);
        object->setProperty ("granted_time", nowMs);
        object->setProperty ("version", 1);
        return JsonFiles::writeJson (consentFile, juce::var (object));
    }
}
