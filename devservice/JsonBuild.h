#pragma once

#include "service/JsonText.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

/** Short-hands for building the local service's JSON answers; keys keep the order given. */
namespace JsonBuild
{
    using JsonText::object;
    using JsonText::array;

    /** {"error": {"message": message}} */
    inline juce::var error (const juce::String& message)
    {
        return object ({ { "error", object ({ { "message", message } }) } });
    }
}
