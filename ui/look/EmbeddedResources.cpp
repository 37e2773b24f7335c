/*
 * Looks resources up in the generated BinaryData table. A resource name is looked up directly, and
 * an original file name is mapped to its resource name by a linear scan.
 */
#include "ui/look/EmbeddedResources.h"

#include <BinaryData.h>

namespace EmbeddedResources
{
    Data byResourceName (const juce::String& resourceName)
    {
        int size = 0;
        auto* bytes = BinaryData::getNamedResource (resourceName.toRawUTF8(), size);
        // An unknown name yields an empty Data, which isValid reports as false.
        return bytes != nullptr ? Data { bytes, size } : Data {};
    }

    Data byOriginalFilename (const juce::String& fileName)
    {
        // The first exact, case-sensitive match wins; if nothing matches, the result is an empty
        // Data.
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            if (fileName == BinaryData::originalFilenames[i])
                return byResourceName (BinaryData::namedResourceList[i]);
        return {};
    }

    juce::String originalFilenameOf (const juce::String& resourceName)
    {
        auto* name = BinaryData::getNamedResourceOriginalFilename (resourceName.toRawUTF8());
        return name != nullptr ? juce::String::fromUTF8 (name) : juce::String();
    }

    juce::StringArray allResourceNames()
    {
        juce::StringArray names;
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            names.add (BinaryData::namedResourceList[i]);
        return names;
    }
}
