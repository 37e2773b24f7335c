#pragma once

#include <juce_core/juce_core.h>

/** Read-only access to the resource table compiled into the program (icons, images, Inter faces).
    Resources are found by their resource name ("copy_svg") or by their original file name
    ("copy.svg", "image-icon.svg"). Safe on any thread: the table is constant data. */
namespace EmbeddedResources
{
    /** Bytes of one resource; empty when the name is unknown. The memory lives for the program. */
    struct Data
    {
        const char* bytes = nullptr;
        int size = 0;

        bool isValid() const noexcept { return bytes != nullptr && size > 0; }
        juce::String asText() const { return isValid() ? juce::String::fromUTF8 (bytes, size) : juce::String(); }
    };

    Data byResourceName (const juce::String& resourceName);
    Data byOriginalFilename (const juce::String& fileName);

    /** The file name the resource was made from, or empty for an unknown resource. */
    juce::String originalFilenameOf (const juce::String& resourceName);

    /** Every resource name in the table. */
    juce::StringArray allResourceNames();
}
