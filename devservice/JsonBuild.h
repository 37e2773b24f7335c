#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

/** Short-hands for building the local service's JSON answers; keys keep the order given. */
namespace JsonBuild
{
    inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (auto& p : properties)
            o->setProperty (p.first, p.second);
        return juce::var (o);
    }

    inline juce::var array (std::initializer_list<juce::var> items)
    {
        juce::Array<juce::var> a;
        for (auto& i : items)
            a.add (i);
        return juce::var (a);
    }

    /** {"error": {"message": message}} */
    inline juce::var error (const juce::String& message)
    {
        return object ({ { "error", object ({ { "message", message } }) } });
    }
}
