#pragma once

#include "base/JsonText.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

/** Short-hands for building the local service's JSON answers; keys keep the order given. */
namespace JsonBuild
{
    using JsonText::object;
    using JsonText::array;

    /** The error body of chat-completions servers: {"error": {"message", "type", "code",
        "param"}}; code and param are null when not given. */
    inline juce::var error (const juce::String& message, const juce::String& type = "invalid_request_error",
                            const juce::var& code = {}, const juce::var& param = {})
    {
        return object ({ { "error", object ({ { "message", message }, { "type", type }, { "code", code }, { "param", param } }) } });
    }

    /** The error type such servers give a status. */
    inline juce::String errorTypeFor (int status)
    {
        if (status == 429)
            return "rate_limit_error";
        if (status >= 500)
            return "server_error";
        return "invalid_request_error";
    }
}
